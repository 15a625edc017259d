// The persistent classes of pathfinding register their creators with the
// persistence factory through this one call at start-up (a static initialiser
// in a static library would be dropped with its unreferenced object file).
#pragma once

namespace ZMB {

// Registers every pathfinder and path class; calling it again changes nothing.
void RegisterPathfindingClasses();

}  // namespace ZMB
