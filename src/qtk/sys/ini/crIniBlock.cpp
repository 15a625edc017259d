// Loading and saving ini files through blocks of the virtual file system.
#include "qtk/sys/ini/crHashIni.h"

namespace QTK {

bool CHashIni::SaveToStream(RCPtr<IBlock>) { return false; }
bool CHashIni::SaveFile(const char*) { return false; }
bool CHashIni::LoadFromStream(RCPtr<IBlock>) { return false; }
bool CHashIni::LoadFile(const char*) { return false; }
RCPtr<IIni> LoadIni(const char*) { return CreateIni(); }

}  // namespace QTK
