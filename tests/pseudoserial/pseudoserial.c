/* Modem lines and breaks for pseudo-terminals, preloaded (LD_PRELOAD) into a program under test.
 *
 * A pseudo-terminal takes termios settings, TIOCEXCL and flock like a serial port, but answers
 * TIOCMBIS, TIOCMBIC, TIOCMGET and TIOCMSET with ENOTTY and ignores breaks. This library answers
 * those calls for pty slaves only, keeps DTR, RTS and the break of each pty, and writes every
 * change, stamped with CLOCK_MONOTONIC, to the file that DRELVAN_PSEUDOSERIAL_LOG names; every
 * other call goes on to the system. A pty starts with DTR and RTS set, as a real port may be
 * right after it is opened, so that a program which does not clear them is seen not to.
 *
 * One line per call, written in one piece so that processes can share the file:
 *   <ns> pts/<n> <call> <dtr> <rts> <break> <errno>
 * call is TIOCMBIS, TIOCMBIC, TIOCMSET, TIOCSBRK or TIOCCBRK; "start" gives the levels a pty has
 * when a process first drives it, "close" the closing of a descriptor of it. Levels are those
 * after the call; errno is 0 for a call that succeeded.
 *
 * DRELVAN_PSEUDOSERIAL_REFUSE=CALL:ERRNO[,CALL:ERRNO...] makes those calls fail with that errno
 * (TIOCSBRK:22 refuses every break with EINVAL), as an adapter that lacks a line answers.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

/* UNIX98 pty slaves: majors 136 to 143, 256 minors each. */
enum { FirstPtyMajor = 136, LastPtyMajor = 143, MaxPorts = 64 };

struct Port {
  int used;
  unsigned number; /* pts/<number> */
  int modem;       /* TIOCM_* bits */
  int brk;
};

static struct Port ports[MaxPorts];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_close)(int);
static int logFd = -1;
static char logPath[4096];

static void find_real(void) {
  /* dlsym hands out functions as object pointers; POSIX lets them be read back this way. */
  if (!real_ioctl) *(void**)&real_ioctl = dlsym(RTLD_NEXT, "ioctl");
  if (!real_close) *(void**)&real_close = dlsym(RTLD_NEXT, "close");
}

/* The pty number behind a descriptor, or -1 for anything but a pty slave. */
static long pty_number(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
  const unsigned major = major(st.st_rdev);
  if (major < FirstPtyMajor || major > LastPtyMajor) return -1;
  return (long)((major - FirstPtyMajor) * 256 + minor(st.st_rdev));
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The log as the environment names it now; a test process may name a new one for each test. */
static int log_fd(void) {
  const char* path = getenv("DRELVAN_PSEUDOSERIAL_LOG");
  if (!path || !*path) return -1;
  if (logFd >= 0 && strcmp(path, logPath) == 0) return logFd;
  if (logFd >= 0) real_close(logFd);
  snprintf(logPath, sizeof logPath, "%s", path);
  logFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return logFd;
}

static void record(long long ns, const struct Port* port, const char* call, int error) {
  char line[160];
  const int length = snprintf(line, sizeof line, "%lld pts/%u %s %d %d %d %d\n", ns, port->number, call,
                              (port->modem & TIOCM_DTR) != 0, (port->modem & TIOCM_RTS) != 0, port->brk, error);
  int fd = log_fd();
  if (fd < 0 || length <= 0) return;
  if (write(fd, line, (size_t)length) != length) {
    /* The program may have closed the descriptor under us: open the log again, once. */
    logPath[0] = '\0';
    logFd = -1;
    fd = log_fd();
    if (fd >= 0) (void)!write(fd, line, (size_t)length);
  }
}

static struct Port* port_for(long number, long long ns) {
  struct Port* free_slot = NULL;
  for (int i = 0; i < MaxPorts; ++i) {
    if (ports[i].used && ports[i].number == (unsigned)number) return &ports[i];
    if (!ports[i].used && !free_slot) free_slot = &ports[i];
  }
  if (!free_slot) return NULL;
  free_slot->used = 1;
  free_slot->number = (unsigned)number;
  free_slot->modem = TIOCM_DTR | TIOCM_RTS;
  free_slot->brk = 0;
  record(ns, free_slot, "start", 0);
  return free_slot;
}

/* The errno DRELVAN_PSEUDOSERIAL_REFUSE asks for this call, or 0. */
static int refusal(const char* call) {
  const char* list = getenv("DRELVAN_PSEUDOSERIAL_REFUSE");
  const size_t length = strlen(call);
  while (list && *list) {
    if (strncmp(list, call, length) == 0 && list[length] == ':') return atoi(list + length + 1);
    list = strchr(list, ',');
    if (list) ++list;
  }
  return 0;
}

static const char* call_name(unsigned long request) {
  switch (request) {
    case TIOCMBIS: return "TIOCMBIS";
    case TIOCMBIC: return "TIOCMBIC";
    case TIOCMSET: return "TIOCMSET";
    case TIOCMGET: return "TIOCMGET";
    case TIOCSBRK: return "TIOCSBRK";
    case TIOCCBRK: return "TIOCCBRK";
    default: return NULL;
  }
}

/* One of the calls a pty lacks, on a pty slave. */
static int modem_call(long number, unsigned long request, void* argument) {
  const long long ns = now_ns();
  const char* name = call_name(request);
  pthread_mutex_lock(&lock);
  struct Port* port = port_for(number, ns);
  int error = port ? refusal(name) : ENOMEM;
  int* bits = (int*)argument;
  if (error == 0 && request != TIOCSBRK && request != TIOCCBRK && !bits) error = EFAULT;
  if (error == 0) {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    switch (request) {
      case TIOCMBIS: port->modem |= *bits & lines; break;
      case TIOCMBIC: port->modem &= ~(*bits & lines); break;
      case TIOCMSET: port->modem = *bits & lines; break;
      case TIOCMGET: *bits = port->modem | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR; break;
      case TIOCSBRK: port->brk = 1; break;
      case TIOCCBRK: port->brk = 0; break;
    }
  }
  if (port && request != TIOCMGET) record(ns, port, name, error);
  pthread_mutex_unlock(&lock);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  find_real();
  if (call_name(request)) {
    const long number = pty_number(fd);
    if (number >= 0) return modem_call(number, request, argument);
  }
  return real_ioctl(fd, request, argument);
}

int close(int fd) {
  find_real();
  if (fd >= 0 && fd == logFd) {
    /* The program closes the log under us: its number may come back as anything. */
    logFd = -1;
    logPath[0] = '\0';
  }
  const long number = pty_number(fd);
  if (number >= 0) {
    const long long ns = now_ns();
    pthread_mutex_lock(&lock);
    for (int i = 0; i < MaxPorts; ++i) {
      if (ports[i].used && ports[i].number == (unsigned)number) {
        /* Closed, the port lets its lines go; opened again it starts as a new one. */
        ports[i].modem = 0;
        ports[i].brk = 0;
        record(ns, &ports[i], "close", 0);
        ports[i].used = 0;
      }
    }
    pthread_mutex_unlock(&lock);
  }
  return real_close(fd);
}

/* Lets a test ask whether the library is in the process. */
int drelvan_pseudoserial_loaded(void) { return 1; }
