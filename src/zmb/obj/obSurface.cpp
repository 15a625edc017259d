// The object's entity surfaces in the realm's terrain. Every transform or
// state change takes them out before it acts and stamps them again after.
// Nothing is stamped yet: the terrain surface records do not exist, so both
// operations leave the terrain as it is.
#include "zmb/obj/obObject.h"

namespace ZMB {

void GameObject::RemoveSurfaces(i32 mask) { (void)mask; }

void GameObject::ApplySurfaces(i32 mask) { (void)mask; }

}  // namespace ZMB
