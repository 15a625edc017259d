// Test and benchmark helper: a game session, published as the process-wide
// one, whose current realm holds the given terrain (and, when given, the
// pathfinding settings), or is loaded from a realm folder of the mounted file
// system (which needs the Lua state). The object handle table is created with
// it. Ending the realm stops the session, which destroys the realm with its
// terrain.
#pragma once
#include <memory>
#include <string>

#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/grid/pfSettings.h"

// A terrain of w by h grid points with ground and visible heights `height`,
// dry, every type and pass cell 0.
inline std::unique_ptr<ZMB::Terrain> MakeFlatTerrain(QTK::i32 w, QTK::i32 h, QTK::u16 height) {
  auto terrain = std::make_unique<ZMB::Terrain>();
  terrain->Allocate(w, h);
  const size_t n = size_t(w) * size_t(h);
  for (size_t i = 0; i < n; ++i) terrain->ground[i] = terrain->visible[i] = height, terrain->water[i] = 0;
  for (size_t i = 0; i < terrain->TypeLayerBytes(); ++i) terrain->types[i] = terrain->baseTypes[i] = 0;
  for (size_t i = 0; i < terrain->PassLayerBytes(); ++i) terrain->pass[i] = 0;
  return terrain;
}

class TestRealm {
 public:
  // The handle table's size and its share of asynchronous handles, as
  // HandleManager::Create takes them.
  explicit TestRealm(std::unique_ptr<ZMB::Terrain> terrain, ZMB::PathfindSettings* settings = nullptr,
                     QTK::i32 handles = 1 << 12, QTK::i32 asyncHandles = 1 << 8) {
    BeginSession(handles, asyncHandles);
    m_realm = new ZMB::Realm("test/", terrain.release());
    if (settings) m_realm->SetPathfindSettings(settings);
    m_session->Start(m_realm);
  }
  explicit TestRealm(const std::string& folder) {
    BeginSession(1 << 12, 1 << 8);
    m_realm = new ZMB::Realm(folder);
    m_session->Start(m_realm);
  }
  ~TestRealm() {
    m_session->Stop();
    ZMB::g_pGameSession = nullptr;
    delete m_session;
    ZMB::HandleManager::Destroy();
  }
  TestRealm(const TestRealm&) = delete;
  TestRealm& operator=(const TestRealm&) = delete;

  ZMB::Realm& Realm() { return *m_realm; }
  ZMB::Terrain& Terrain() { return *m_realm->GetTerrain(); }

 private:
  void BeginSession(QTK::i32 handles, QTK::i32 asyncHandles) {
    ZMB::HandleManager::Create(handles, asyncHandles);
    m_session = new ZMB::GameSession();
    ZMB::g_pGameSession = m_session;
  }

  ZMB::GameSession* m_session = nullptr;
  ZMB::Realm* m_realm = nullptr;
};
