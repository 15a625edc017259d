// The process entry's values: the command line and its argument vector.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace QTK {

using GameEntry = i32 (*)();

// The process entry: stores the command line (the arguments only, without the
// program's name), splits it, calls the game's entry, frees the arguments and
// returns the game's result.
i32 ProcessEntry(const char* commandLine, GameEntry gameMain);

// Stores the command line the argument vector is built from.
void SetCommandLine(const char* commandLine);
const char* GetCommandLine();

// Splits the stored command line at blanks (code 32 only; tabs and quotation marks
// are ordinary characters; runs of blanks make no empty arguments).
void SplitCommandLine();
i32 GetArgCount();
// Argument i (0-based), or null when i is negative or not below the count.
const char* GetArg(i32 index);
void FreeArgs();

}  // namespace QTK
