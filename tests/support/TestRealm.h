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

class TestRealm {
 public:
  explicit TestRealm(std::unique_ptr<ZMB::Terrain> terrain, ZMB::PathfindSettings* settings = nullptr) {
    BeginSession();
    m_realm = new ZMB::Realm("test/", terrain.release());
    if (settings) m_realm->SetPathfindSettings(settings);
    m_session->Start(m_realm);
  }
  explicit TestRealm(const std::string& folder) {
    BeginSession();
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
  void BeginSession() {
    ZMB::HandleManager::Create(1 << 12, 1 << 8);
    m_session = new ZMB::GameSession();
    ZMB::g_pGameSession = m_session;
  }

  ZMB::GameSession* m_session = nullptr;
  ZMB::Realm* m_realm = nullptr;
};
