// The save-game folder: a save game is one file on disk, mounted as a folder at
// "AppData/Save" of the virtual file system while it is written or read. Below
// that folder live the session "savegame.rlm", the description "savegame.ini",
// the four info texts under "info/" and the camera "camera.bin".
#pragma once
#include <string>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crStringId.h"
#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/qtkTypes.h"

namespace ZMB {

using QTK::i32;
using QTK::u32;
using QTK::u8;
using QTK::i64;
using QTK::u64;

inline constexpr const char* kSaveMount = "AppData/Save";
inline constexpr const char* kSaveSessionPath = "AppData/Save/savegame.rlm";
inline constexpr const char* kSaveInfoPath = "AppData/Save/savegame.ini";
inline constexpr const char* kSaveInfoFolder = "AppData/Save/info";
inline constexpr const char* kSaveRealmTextPath = "AppData/Save/info/realm.txt";
inline constexpr const char* kSaveMissionTextPath = "AppData/Save/info/mission.txt";
inline constexpr const char* kSaveDescriptionTextPath = "AppData/Save/info/description.txt";
inline constexpr const char* kSaveCommentTextPath = "AppData/Save/info/comment.txt";
inline constexpr const char* kSaveCameraPath = "AppData/Save/camera.bin";
// An existing file of this size or less is not a save.
inline constexpr u32 kMinSaveFileSize = 1024;

// The save description.
struct SaveGameInfo {
  QTK::StringId game;     // [Control] game: the application that wrote the save
  std::string version;    // [Control] version: the program version
  i32 sgVersion = 0;      // [Control] sg_version: the save-game format version
  QTK::StringId type;     // [Game] type
  QTK::StringId realm;    // [Game] realm
  std::string world;      // [Game] world
  i32 gameTime = 0;       // [Info] gtime
  std::string user;       // [Info] user
  std::string realmText;        // info/realm.txt
  std::string missionText;      // info/mission.txt
  std::string descriptionText;  // info/description.txt
  std::string commentText;      // info/comment.txt
  bool autosave = false;  // [Game] autosave (written, never read back)

  void Clear();
};

// The format of the file behind a save: it makes the folder tree stored in a block.
// Both calls give the file system over the tree and the block it writes into
// (the file itself, or a coding block over it), which is flushed after the file
// system and before the file.
class ISaveContainer {
 public:
  virtual ~ISaveContainer() = default;
  // Formats a new, empty container in the (empty) file.
  virtual void Create(QTK::RCPtr<QTK::IFileSystem>& fs, QTK::RCPtr<QTK::IBlock>& store,
                      QTK::RCPtr<QTK::IBlock> file) = 0;
  // Opens the container stored in the file; an exception when it is not one.
  virtual void Open(QTK::RCPtr<QTK::IFileSystem>& fs, QTK::RCPtr<QTK::IBlock>& store,
                    QTK::RCPtr<QTK::IBlock> file) = 0;
};
// The save file of the game: a pack file (block pool and pack file system) inside
// a paged LZIS-compressed block of 32768-byte pages; an existing file that is no
// compressed block is read as a plain pool.
ISaveContainer* GetPackSaveContainer();
// The installed container format (initially the pack container); while none is
// installed no save can be mounted.
extern ISaveContainer* g_SaveContainer;

// The block of the save file mounted now; null while none is.
extern QTK::RCPtr<QTK::IBlock> g_SaveFileBlock;

// Unmounts the current save, opens the file at the engine path (created anew when
// create is set) and mounts it at "AppData/Save". False on a file-system error,
// when an existing file has 1024 bytes or less, or when it holds no sound
// container; then nothing is mounted.
bool MountSaveFile(bool create, const char* path);
// Writes the mounted save's pending data, unmounts it and releases its file.
bool UnmountSaveFile();
// Writes the mounted save's pending data to its file; false when nothing is
// mounted or the writing fails.
bool FlushSaveFile();
// Writes "savegame.ini" and the info texts of the mounted save; false at the
// first failure.
bool WriteSaveInfo(const SaveGameInfo& info);
// Clears the record and reads it back; false at the first failure (what was read
// stays filled).
bool ReadSaveInfo(SaveGameInfo& info);
// Creates "AppData/Save/info"; false on a file-system error.
bool CreateSaveInfoFolder();
// The key's text, or empty when the key is missing.
std::string GetIniString(QTK::IIni* ini, const char* section, const char* key);
// Writes the game context's 13 view values and its current camera controller
// (through the persistence stream) to a camera file; false on a file-system error
// or without a game context. Errors of the stream pass to the caller.
bool SaveCameraFile(const char* path);
// Reads a camera file back: the view values go into the game context and the
// controller read becomes the current one (no controller is current when the file
// holds none, or an object of another kind). Nothing changes when the file cannot
// be read whole: false on a file-system error or without a game context, the
// stream's exception for a broken file.
bool LoadCameraFile(const char* path);
// The engine path of the next free "save%04d.sav" in the folder (used as a prefix
// as it is, so pass it with a trailing '/').
std::string GetNextSaveFileName(const char* folder);

// Puts the save written at newPath in place of the file at path (which may not
// exist): the old file is moved aside, the new one renamed, the old one deleted;
// when the new one cannot take its place the old one is moved back. False when
// the new file could not be put in place.
bool ReplaceSaveFile(const char* newPath, const char* path);

}  // namespace ZMB
