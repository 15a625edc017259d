#include "game/rules/GameMain.h"

#include "game/rules/Vostrel2App.h"
#include "platform/instance/SingleInstance.h"

QTK::i32 GameMain() {
  Platform::NamedMutex mutex;
  bool alreadyExists = false;
  if (!mutex.Create(kGameMutexName, alreadyExists) && alreadyExists) {
    return 0;
  }
  QTK::i32 result = 0;
  {
    CVostrel2App app;
    // A start-up that could not build a mandatory component has said why; the run
    // ends with a failure code instead of reporting success.
    if (app.Init(kGameAppName))
      app.Run();
    else
      result = 1;
  }
  mutex.Close();
  return result;
}
