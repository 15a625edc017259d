// The process entry: joins the arguments after the program's name with single
// blanks into one command line, as the game reads it, and runs the game.
#include <string>

#include "game/rules/GameMain.h"
#include "qtk/sys/crMain.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return QTK::ProcessEntry(commandLine.c_str(), &GameMain);
}
