/*
 * Loads an include file's text through the engine file system and turns a failed open or read into
 * a false return.
 */
#include "vnx/shader/reShaderInclude.h"

#include <vector>

#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/fs/util/fsPathUtil.h"

namespace VNX {

bool ShaderInclude::Read(const std::string& path, std::string& text) {
  // NormalizePath edits a C string in place, so it gets a writable, terminated copy.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  QTK::NormalizePath(buffer.data());
  try {
    QTK::RCPtr<QTK::IBlock> file = QTK::FS::Open(buffer.data(), QTK::FS::fRead | QTK::FS::fShareRead);
    text.resize(file->GetSize());
    if (!text.empty()) file->Read(0, text.data(), static_cast<QTK::u32>(text.size()));
  } catch (const QTK::FS::Exception&) {
    return false;
  }
  return true;
}

}  // namespace VNX
