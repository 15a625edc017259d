// Process-wide queries about the machine, the user and the installation, an
// error box, and external commands run with their standard input, output and
// error redirected through temporary files.
#pragma once
#include <string>
#include <vector>

#include "qtk/sys/crException.h"
#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IBlock;

// Operating-system classes; this platform answers kOSModern.
enum : i32 {
  kOSUnknown = 0,
  kOSWin95 = 1,
  kOSWin98 = 2,
  kOSWin98SE = 3,
  kOSWinME = 4,
  kOSNT3 = 5,
  kOSNT4 = 6,
  kOSWin2000 = 7,
  kOSWinXP = 8,
  kOSWin2003 = 9,
  kOSModern = 10,
};

// The class of the running system; Linux counts as the newest class (10).
i32 GetOSVersion();
// The class of a Windows version: platform 1 (9x) or 2 (NT), major, minor, build.
i32 ClassifyOSVersion(u32 platform, u32 major, u32 minor, u32 build);
// True for classes 1 to 4.
bool IsWin9x();

// Stores the application name and empties the cached registry AppName and Language.
void SetAppName(const char* name);
const std::string& GetAppNameRaw();
// Value "AppName" of "Software\Quenlor Games\<application name>", cached; when
// empty and noDefault is false, the application name becomes the cached value.
std::string GetAppName(bool noDefault = false);
// Value "Language" of the same key, cached; "English" when it gives nothing.
std::string GetLanguage();

// Folder ids as the shell knows them.
enum : i32 { kFolderMyDocuments = 0x05, kFolderAppData = 0x1A, kFolderMyPictures = 0x27 };
// The folder of the id, without creating it and without a final slash: documents
// and pictures from xdg-user-dirs, application data $XDG_DATA_HOME; empty for an
// unknown id.
std::string GetSpecialFolder(i32 id);
std::string GetAppDataFolder();
std::string GetMyDocumentsFolder();
std::string GetMyPicturesFolder();

// The executable's file name, and its folder with the final '/'. Before they can
// be read they answer "GetExecFilename doesnt work in console builds" and
// "GetExecDirectory doesnt work in console builds"; a failed read is tried again
// on the next call.
const char* GetExecFilename();
const char* GetExecDirectory();
// The login name, or "UNKNOWN".
std::string GetUserName();

// Text of the system code page as UTF-8. The system's code page here is UTF-8:
// valid text is returned unchanged, and each byte that does not belong to a valid
// sequence is read as Latin-1.
std::string AnsiToUtf8(const std::string& text);
// Turns each single backslash into '/'; a pair of backslashes stays.
void ToForwardSlashes(std::string& text);
void ToForwardSlashes(char* text);

// Formats the message printf-style (8192 bytes at most; longer text is cut) and
// shows "caption: message" where this platform shows boxes without a window: in
// the log and on standard error (the debugger output).
void ErrorBox(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text the last ErrorBox formatted.
const char* GetErrorBoxText();

class ExCantCreateTempFile : public Exception {
 public:
  std::string What() const override { return "ExCantCreateTempFile"; }
};
class ExRunProcessFailed : public Exception {
 public:
  std::string What() const override { return "ExRunProcessFailed"; }
};

// A new temporary file in the user's temporary folder, open for reading and
// writing, with an unpredictable name (mkstemp) and already unlinked, so it is
// gone when the descriptor is closed. Throws ExCantCreateTempFile.
int CreateTempFile();

// Runs the command line with standard input from the input block and output and
// error into the other two (each resized to what the child wrote), in the working
// folder (the caller's when null), and returns the exit code (0xFFFFFFFF when it
// cannot be read, 128 + n when signal n ended the child). The command line is
// split into arguments as Windows programs split theirs (blanks separate, double
// quotes group, \" is a quote) and started directly, never through a shell.
// Throws ExRunProcessFailed when the program cannot be started; the temporary
// files are gone in every case. The command line is cut at 32767 characters.
u32 RunProcess(const char* folder, const char* commandLine, const RCPtr<IBlock>& input,
               const RCPtr<IBlock>& output, const RCPtr<IBlock>& error);
// The same with the arguments given one by one.
u32 RunProcess(const char* folder, const std::vector<std::string>& argv, const RCPtr<IBlock>& input,
               const RCPtr<IBlock>& output, const RCPtr<IBlock>& error);

// Sizes the block to the file's length and writes the whole file at offset 0.
void CopyFileToBlock(int fd, const RCPtr<IBlock>& block);

}  // namespace QTK
