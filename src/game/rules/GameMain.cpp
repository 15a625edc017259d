#include "game/rules/GameMain.h"

#include "platform/instance/SingleInstance.h"

QTK::i32 GameMain() {
  Platform::NamedMutex mutex;
  bool alreadyExists = false;
  if (!mutex.Create(kGameMutexName, alreadyExists) && alreadyExists) {
    return 0;
  }
  // The application object is built, initialised and run here.
  mutex.Close();
  return 0;
}
