/*
** The failure report of the Lua API checks, which stay on in every build:
** a wrong stack index or value type passed to the API by engine code is a
** programming error. The report has the form of the C runtime's assertion
** message, then the process aborts.
*/
#include <stdio.h>
#include <stdlib.h>

#include "lua.h"

void luai_apicheckfailed (const char *cond, const char *file, int line,
                          const char *func) {
  fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, cond);
  fflush(stderr);
  abort();
}
