/* tavren-test-python: the system Python for the test programs' scripts, through a warm host.
 *
 * Called as python3 is called, for a script (`-c CODE ARGS...` or `FILE.py ARGS...`). Where the
 * test program's main has named a host (TAVREN_TEST_PYTHON_HOST, a folder of its own, and
 * TAVREN_TEST_PYTHON_OWNER, its process), the run goes to python_host.py, started on first use,
 * which has the usual modules loaded and forks the run with this process's arguments,
 * environment, folder and standard streams; the run's exit status or signal becomes this
 * process's. Anything else, or a host that cannot be reached or refuses the run, runs the system
 * Python as it was called. Signals sent to this process reach the run. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char* const kPython = "/usr/bin/python3";
static volatile pid_t g_run = 0;

static void systemPython(char** argv) {
  argv[0] = (char*)kPython;
  execv(kPython, argv);
  fprintf(stderr, "tavren-test-python: cannot run %s: %s\n", kPython, strerror(errno));
  _exit(127);
}

static int connectTo(const char* path) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof addr.sun_path) return -1;
  strcpy(addr.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

static void startHost(const char* socketPath, const char* owner) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 64);
  if (n <= 0) return;
  self[n] = 0;
  char* slash = strrchr(self, '/');
  if (!slash) return;
  strcpy(slash + 1, "tavren-test-python-host.py");
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    /* Twice forked, in a session of its own: the host outlives this run, not the test. */
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      if (null > 2) close(null);
    }
    /* Nothing the test program left open may stay open for as long as the host lives: a pipe
       held here would never see its end. */
    close_range(3, ~0U, 0);
    char* args[] = {(char*)kPython, self, (char*)socketPath, (char*)owner, NULL};
    execv(kPython, args);
    _exit(127);
  }
  waitpid(child, NULL, 0);
}

/* Connects to the test program's host, starting it when there is none yet; -1 when it cannot. */
static int connectToHost(const char* folder, const char* owner) {
  char socketPath[108], lockPath[128];
  if (snprintf(socketPath, sizeof socketPath, "%s/host", folder) >= (int)sizeof socketPath) return -1;
  snprintf(lockPath, sizeof lockPath, "%s/host.lock", folder);
  int fd = connectTo(socketPath);
  if (fd >= 0) return fd;
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return -1;
  struct stat st;
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
    return -1;
  int lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  if (flock(lock, LOCK_EX) == 0) {
    fd = connectTo(socketPath);
    if (fd < 0) {
      startHost(socketPath, owner);
      /* Loading the modules takes a second or two on a busy machine. */
      for (int i = 0; i < 6000 && fd < 0; ++i) {
        struct timespec ms10 = {0, 10 * 1000 * 1000};
        nanosleep(&ms10, NULL);
        fd = connectTo(socketPath);
      }
    }
  }
  close(lock);
  return fd;
}

static int sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n, size -= (size_t)n;
  }
  return 0;
}

typedef struct {
  char* data;
  size_t size, capacity;
} Buffer;

static void put(Buffer* b, const char* text, size_t size) {
  if (b->size + size + 1 > b->capacity) {
    b->capacity = (b->size + size + 1) * 2;
    b->data = realloc(b->data, b->capacity);
    if (!b->data) _exit(127);
  }
  memcpy(b->data + b->size, text, size);
  b->size += size;
  b->data[b->size++] = 0;
}

static void putNumber(Buffer* b, long long value) {
  char text[32];
  put(b, text, (size_t)snprintf(text, sizeof text, "%lld", value));
}

static int sendRequest(int fd, int argc, char** argv) {
  Buffer b = {0, 0, 0};
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return -1;
  put(&b, cwd, strlen(cwd));
  mode_t mask = umask(022);
  umask(mask);
  putNumber(&b, mask);
  const int limits[] = {RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_AS, RLIMIT_NOFILE, RLIMIT_CORE, RLIMIT_DATA, RLIMIT_STACK};
  for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
    struct rlimit r;
    getrlimit(limits[i], &r);
    /* RLIM_INFINITY is -1 for Python's resource module. */
    putNumber(&b, r.rlim_cur == RLIM_INFINITY ? -1 : (long long)r.rlim_cur);
    putNumber(&b, r.rlim_max == RLIM_INFINITY ? -1 : (long long)r.rlim_max);
  }
  putNumber(&b, argc);
  for (int i = 0; i < argc; ++i) put(&b, argv[i], strlen(argv[i]));
  int count = 0;
  for (char** e = environ; *e; ++e) ++count;
  putNumber(&b, count);
  for (char** e = environ; *e; ++e) put(&b, *e, strlen(*e));
  if (b.size > 0) --b.size; /* the fields are separated, not ended, by NUL */

  uint64_t size = b.size;
  int fds[3] = {0, 1, 2};
  char control[CMSG_SPACE(sizeof fds)];
  memset(control, 0, sizeof control);
  struct iovec iov = {&size, sizeof size};
  struct msghdr msg;
  memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  struct cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof fds);
  memcpy(CMSG_DATA(cm), fds, sizeof fds);
  ssize_t sent;
  do sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  int rc = sent == (ssize_t)sizeof size ? sendAll(fd, b.data, b.size) : -1;
  free(b.data);
  return rc;
}

/* One line of the host's answer, without its newline; 0 at the end of the connection. */
static int readLine(int fd, char* line, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    if (c == '\n') break;
    line[n++] = c;
  }
  line[n] = 0;
  return 1;
}

static void forward(int sig) {
  if (g_run > 0) kill(g_run, sig);
}

static int isScript(const char* arg) {
  size_t n = strlen(arg);
  struct stat st;
  return arg[0] != '-' && n > 3 && strcmp(arg + n - 3, ".py") == 0 && stat(arg, &st) == 0 &&
         S_ISREG(st.st_mode);
}

int main(int argc, char** argv) {
  const char* folder = getenv("TAVREN_TEST_PYTHON_HOST");
  const char* owner = getenv("TAVREN_TEST_PYTHON_OWNER");
  const int simple = argc >= 2 && ((strcmp(argv[1], "-c") == 0 && argc >= 3) || isScript(argv[1]));
  if (!folder || !*folder || !owner || !*owner || !simple) systemPython(argv);
  int fd = connectToHost(folder, owner);
  if (fd < 0 || sendRequest(fd, argc, argv) != 0) systemPython(argv);
  char line[64];
  if (!readLine(fd, line, sizeof line) || strncmp(line, "pid ", 4) != 0) {
    /* Refused, or the host ended before the run began: nothing has run yet. */
    close(fd);
    systemPython(argv);
  }
  g_run = (pid_t)atoi(line + 4);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = forward;
  const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
  for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i) sigaction(forwarded[i], &sa, NULL);
  if (!readLine(fd, line, sizeof line)) {
    fprintf(stderr, "tavren-test-python: the Python host ended before the script did\n");
    return 1;
  }
  if (strncmp(line, "exit ", 5) == 0) return atoi(line + 5);
  if (strncmp(line, "signal ", 7) == 0) {
    int sig = atoi(line + 7);
    signal(sig, SIG_DFL);
    raise(sig);
    return 128 + sig;
  }
  fprintf(stderr, "tavren-test-python: unexpected answer from the Python host: %s\n", line);
  return 1;
}
