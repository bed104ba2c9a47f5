// Loaded into the program by a test (LD_PRELOAD): right after the guard's socket
// starts listening, the process stops itself with SIGSTOP. The guard is then taken and
// nobody answers, exactly at that point and before the run loop turns, and no other
// process is stopped. The library takes itself out of the environment at once, so
// that no child of the program loads it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int pendiente;

__attribute__((constructor)) static void iniciar(void) {
  pendiente = 1;
  unsetenv("LD_PRELOAD");
}

static int es_la_guardia(int fd) {
  struct sockaddr_un d;
  socklen_t largo = sizeof d;
  memset(&d, 0, sizeof d);
  if (getsockname(fd, (struct sockaddr*)&d, &largo) != 0 || d.sun_family != AF_UNIX) return 0;
  size_t n = strnlen(d.sun_path, largo - offsetof(struct sockaddr_un, sun_path));
  const char* fin = "-si.sock";
  return n > strlen(fin) && memcmp(d.sun_path + n - strlen(fin), fin, strlen(fin)) == 0;
}

int listen(int fd, int cola) {
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  int r = real(fd, cola);
  if (r == 0 && pendiente && es_la_guardia(fd)) {
    pendiente = 0;
    kill(getpid(), SIGSTOP);
  }
  return r;
}
