// Test helper: script properties of a game object held in maps the test
// fills, over an entity of the test's choice; a missing integer answers the
// value given at construction.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "zmb/lua/class/luaClassInstance.h"

// Answers property reads from four public maps keyed by the property name's text, which a test
// fills directly or through the setters. Strings, integers, booleans and point lists are backed
// this way; single points, objects and object lists are not stored, so their setters drop the
// value and their getters give fixed answers. The class name and entity come from the constructor
// and stay unchanged.
class ClassInstanceDouble : public ZMB::IClassInstance {
 public:
  explicit ClassInstanceDouble(const char* cls, ZMB::Entity* entity = nullptr, QTK::i32 missingInt = 0)
      : m_class(cls), m_entity(entity), m_missingInt(missingInt) {}
  ZMB::ClassInfo* GetClass() const override { return nullptr; }
  QTK::StringId GetClassName() const override { return m_class; }
  void CopyFrom(const IClassInstance&) override {}
  // The pointer refers into the map entry, so it can go stale once that entry is reassigned or
  // erased. Null tells a missing property from an empty string.
  const char* GetString(const QTK::StringId& name) override {
    auto it = strings.find(name.c_str());
    return it == strings.end() ? nullptr : it->second.c_str();
  }
  QTK::i32 GetInt(const QTK::StringId& name) override {
    auto it = ints.find(name.c_str());
    return it == ints.end() ? m_missingInt : it->second;
  }
  // Indexing inserts a missing name as false, so a read can grow the map, unlike the integer
  // lookup.
  bool GetBool(const QTK::StringId& name) override { return bools[name.c_str()]; }
  QTK::Point GetPoint(const QTK::StringId&) override { return QTK::Point(0x80000000, 0x80000000); }
  // Returns a copy; a missing name gives an empty list and gains an entry.
  std::vector<QTK::Point> GetPointList(const QTK::StringId& name) override { return points[name.c_str()]; }
  ZMB::GameObject* GetObject(const QTK::StringId&) override { return nullptr; }
  ZMB::ObjList* GetObjectList(const QTK::StringId&) override { return nullptr; }
  void SetObjectList(const QTK::StringId&, const ZMB::ObjList&) override {}
  void SetString(const QTK::StringId& name, const char* value) override { strings[name.c_str()] = value; }
  void SetInt(const QTK::StringId& name, QTK::i32 value) override { ints[name.c_str()] = value; }
  void SetBool(const QTK::StringId& name, bool value) override { bools[name.c_str()] = value; }
  void SetPoint(const QTK::StringId&, const QTK::Point&) override {}
  void SetObject(const QTK::StringId&, ZMB::GameObject*) override {}
  int GetPropCount() override { return 0; }
  QTK::StringId GetPropName(int) override { return QTK::StringId(); }
  int GetPropType(int) override { return 0; }
  void Persist(QTK::IPersistStream&) override {}
  ZMB::Entity* GetEntity() const override { return m_entity; }

  std::map<std::string, std::string> strings;
  std::map<std::string, QTK::i32> ints;
  std::map<std::string, bool> bools;
  std::map<std::string, std::vector<QTK::Point>> points;

 private:
  QTK::StringId m_class;
  ZMB::Entity* m_entity;
  QTK::i32 m_missingInt;
};
