// Opens the files an effect includes through the engine file system, each
// name resolved against the folder of the file that includes it (the effect's
// folder first) and normalised; a joined path over 499 characters is refused.
#pragma once
#include "platform/fx/FxPreprocess.h"

namespace VNX {

class ShaderInclude : public Platform::Fx::FolderIncludes {
 public:
  explicit ShaderInclude(const char* effectPath) : FolderIncludes(effectPath ? effectPath : "") {}

 protected:
  bool Read(const std::string& path, std::string& text) override;
};

}  // namespace VNX
