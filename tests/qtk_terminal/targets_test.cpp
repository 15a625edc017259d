/*
 * Checks how input events travel through the targets. Dispatching offers an event to the listed
 * targets in the order they were added, until one answers kConsumed, and a capture target takes
 * mouse events in place of the list. Recorders log what reaches them, so the logs show who was
 * asked and who was passed over. The list and the capture are shared state made of plain pointers,
 * so the fixture clears both before and after each test, and a target that is destroyed drops out
 * of both.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qtk/sys/terminal/crTerminal.h"
#include "recorder.h"

using namespace QTK;
namespace T = QTK::Terminal;

namespace {
class Targets : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // RemoveTarget takes out one occurrence at a time, so the front is removed until the list is
  // empty. The capture target need not be listed and is cleared separately.
  static void Clear() {
    while (!T::GetTargets().empty()) T::RemoveTarget(T::GetTargets().front());
    T::SetCaptureTarget(nullptr);
  }
};

using Log = std::vector<std::string>;

// Joins the logs recorder by recorder, so the result does not show the order in time between them.
Log Merge(std::initializer_list<const Recorder*> recorders) {
  Log all;
  for (const Recorder* r : recorders) all.insert(all.end(), r->log.begin(), r->log.end());
  return all;
}
}  // namespace

TEST_F(Targets, EmptyListPassesEverything) {
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseLDown, 1, 2, 0), T::kContinue);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 0), T::kContinue);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemSize), T::kContinue);
}

TEST_F(Targets, BaseHandlersPassEverything) {
  // The base class handlers answer kContinue, so a target needs to override only what it cares
  // about.
  T::Target base;
  T::AddTarget(&base);
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseMove, 0, 0, 0), T::kContinue);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyChar, T::kNoKey, 'x', 0), T::kContinue);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemActivate), T::kContinue);
}

TEST_F(Targets, EveryKindStopsAtTheFirstConsumer) {
  Recorder a("a"), b("b"), c("c");
  // The consumer sits in the middle: a is asked before it and sees everything, while c sees only
  // what b lets through.
  b.consumeMouse = [](const T::MouseEvent& e) { return e.kind == T::kMouseLDown; };
  b.consumeKey = [](const T::KeyboardEvent& e) { return e.kind == T::kKeyDown; };
  b.consumeSystem = [](i32 kind) { return kind == T::kSystemSize; };
  T::AddTarget(&a);
  T::AddTarget(&b);
  T::AddTarget(&c);

  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseLDown, 5, 6, 0), T::kConsumed);
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseLUp, 5, 6, 0), T::kContinue);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyDown, 0x41, 'A', 1), T::kConsumed);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemSize), T::kConsumed);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemActivate), T::kContinue);

  EXPECT_EQ(a.log, (Log{"a:m3", "a:m4", "a:k2", "a:s0", "a:s1"}));
  EXPECT_EQ(b.log, (Log{"b:m3", "b:m4", "b:k2", "b:s0", "b:s1"}));
  // The left button's release (m4) and the activation (s1) are the two events b did not consume.
  EXPECT_EQ(c.log, (Log{"c:m4", "c:s1"}));
  ASSERT_EQ(a.mice.size(), 2u);
  EXPECT_EQ(a.mice[0].x, 5);
  EXPECT_EQ(a.mice[0].y, 6);
  ASSERT_EQ(a.keys.size(), 1u);
  EXPECT_EQ(a.keys[0].virtualKey, 0x41u);
  EXPECT_EQ(a.keys[0].character, u'A');
  EXPECT_EQ(a.keys[0].repeat, 1);
}

TEST_F(Targets, CaptureTakesMouseEventsAloneButNotKeys) {
  Recorder listed("l"), capture("c");
  T::AddTarget(&listed);
  T::SetCaptureTarget(&capture);  // not in the list
  // Even when the capture target declines, the listed target is not asked, and the capture's own
  // answer is returned.
  capture.consumeMouse = [](const T::MouseEvent&) { return false; };
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseWheel, 1, 2, 120), T::kContinue);
  capture.consumeMouse = [](const T::MouseEvent&) { return true; };
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseRDown, 1, 2, 0), T::kConsumed);
  EXPECT_EQ(T::DispatchKeyboardEvent(T::kKeyUp, 0x20, ' ', 0), T::kContinue);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemDeactivate), T::kContinue);
  EXPECT_EQ(capture.log, (Log{"c:m2", "c:m6"}));
  EXPECT_EQ(capture.mice[0].delta, 120);
  EXPECT_EQ(listed.log, (Log{"l:k1", "l:s2"}));

  T::SetCaptureTarget(nullptr);
  T::DispatchMouseEvent(T::kMouseRUp, 1, 2, 0);
  EXPECT_EQ(listed.log.back(), "l:m7");
}

TEST_F(Targets, RemoveTakesTheFirstOccurrenceOnly) {
  Recorder a("a"), b("b"), other("x");
  T::AddTarget(&a);
  T::AddTarget(&b);
  // A target may be listed twice.
  T::AddTarget(&a);
  // Removing a target that is not listed changes nothing.
  T::RemoveTarget(&other);
  EXPECT_EQ(T::GetTargets(), (std::vector<T::Target*>{&a, &b, &a}));
  T::RemoveTarget(&a);
  EXPECT_EQ(T::GetTargets(), (std::vector<T::Target*>{&b, &a}));
  T::DispatchSystemEvent(T::kSystemSize);
  // The entry for a comes first only because Merge was given a first. The list now holds b before
  // a.
  EXPECT_EQ(Merge({&a, &b}), (Log{"a:s0", "b:s0"}));
  EXPECT_EQ(b.log, Log{"b:s0"});
}

TEST_F(Targets, DestroyedTargetLeavesTheListAndTheCapture) {
  Recorder stays("s");
  auto gone = std::make_unique<Recorder>("g");
  T::AddTarget(gone.get());
  T::AddTarget(&stays);
  T::SetCaptureTarget(gone.get());
  // Destroying the target has to clear both pointers to it, or the next mouse event would be
  // delivered to a dead object.
  gone.reset();
  EXPECT_EQ(T::GetTargets(), (std::vector<T::Target*>{&stays}));
  EXPECT_EQ(T::GetCaptureTarget(), nullptr);
  EXPECT_EQ(T::DispatchMouseEvent(T::kMouseMove, 0, 0, 0), T::kContinue);
  EXPECT_EQ(stays.log, Log{"s:m0"});

  // Another target's destruction leaves the capture alone.
  Recorder capture("c");
  T::SetCaptureTarget(&capture);
  { Recorder brief("b"); }
  EXPECT_EQ(T::GetCaptureTarget(), &capture);
  T::SetCaptureTarget(nullptr);
}

TEST_F(Targets, TargetRemovedDuringDeliveryDoesNotBreakTheWalk) {
  Recorder a("a"), b("b"), c("c");
  // The list shrinks while the dispatcher is still walking it. The walk must stay valid and reach
  // the last target.
  a.onSystem = [&](i32) { T::RemoveTarget(&a); };
  T::AddTarget(&a);
  T::AddTarget(&b);
  T::AddTarget(&c);
  EXPECT_EQ(T::DispatchSystemEvent(T::kSystemSize), T::kContinue);
  EXPECT_EQ(a.log, Log{"a:s0"});
  EXPECT_EQ(c.log, Log{"c:s0"});
}
