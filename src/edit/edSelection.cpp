#include "edit/edSelection.h"

namespace EDIT {

ZMB::ObjList EditorSelection;

}  // namespace EDIT
