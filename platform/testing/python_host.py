"""A warm Python for the test programs' scripts.

Most scripts the tests run import pydicom, numpy or PIL, and on a loaded machine that import
takes longer than the script. tavren-test-python (python_client.c) hands each run to this host:
the host has the modules loaded already and forks a fresh process for the run, which gets the
caller's arguments, environment, working folder, umask and standard streams, and whose exit status
goes back to the caller. A run the host cannot give exactly what the system Python would (other
Python or locale settings than the host started with) is refused, and the caller runs the system
Python itself.

    python_host.py SOCKET OWNER_PID

The host ends when the test program that owns it (OWNER_PID) has ended, or after an idle hour.
"""

import os
import sys

# One BLAS thread, so that forking is safe and a run does not start a pool of its own.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")


def _python_settings(env):
    """The variables that shape how Python starts: its own and the locale."""
    return {k: v for k, v in env.items() if k.startswith("PYTHON") or k.startswith("LC_") or k == "LANG"}


_START_ENV = _python_settings(os.environ)

import atexit  # noqa: E402
import builtins  # noqa: E402
import io  # noqa: E402
import resource  # noqa: E402
import runpy  # noqa: E402
import select  # noqa: E402
import signal  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402
import types  # noqa: E402

for _name in ("numpy", "PIL.Image", "pydicom", "pydicom.data", "pydicom.uid"):
    try:
        __import__(_name)
    except Exception:  # a module the machine lacks fails in the run that asks for it
        pass

_LIMITS = [getattr(resource, n) for n in ("RLIMIT_FSIZE", "RLIMIT_CPU", "RLIMIT_AS", "RLIMIT_NOFILE",
                                           "RLIMIT_CORE", "RLIMIT_DATA", "RLIMIT_STACK")]
IDLE_SECONDS = 3600


def _read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def _receive(conn):
    """The request: three descriptors, then NUL-separated fields."""
    msg, fds, _flags, _addr = socket.recv_fds(conn, 8, 3)
    if len(fds) != 3 or not msg:
        raise EOFError
    if len(msg) < 8:
        msg += _read_exactly(conn, 8 - len(msg))
    (size,) = struct.unpack("=Q", msg[:8])
    fields = _read_exactly(conn, size).split(b"\0")
    it = iter(fields)
    cwd = next(it)
    mask = int(next(it))
    limits = [(int(next(it)), int(next(it))) for _ in _LIMITS]
    argv = [os.fsdecode(next(it)) for _ in range(int(next(it)))]
    env = {}
    for _ in range(int(next(it))):
        key, _, value = next(it).partition(b"=")
        env[key] = value
    return fds, cwd, mask, limits, argv, env


def _same_python_settings(env):
    return _python_settings({os.fsdecode(k): os.fsdecode(v) for k, v in env.items()}) == _START_ENV


def _standard_streams():
    """New sys.stdin/stdout/stderr on descriptors 0-2, made as the interpreter makes them."""
    def stream(fd, old, write):
        unbuffered = write and bool(os.environ.get("PYTHONUNBUFFERED"))
        raw = io.open(fd, "wb" if write else "rb", buffering=0 if unbuffered else -1, closefd=False)
        return io.TextIOWrapper(raw, encoding=old.encoding, errors=old.errors,
                                line_buffering=(fd == 2) or (write and os.isatty(fd)),
                                write_through=unbuffered)
    sys.stdin = sys.__stdin__ = stream(0, sys.__stdin__, False)
    sys.stdout = sys.__stdout__ = stream(1, sys.__stdout__, True)
    sys.stderr = sys.__stderr__ = stream(2, sys.__stderr__, True)


def _exit_code(exc):
    code = exc.code
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1


def _host_frame(filename):
    return filename == __file__ or filename == "<frozen runpy>" or filename.endswith("/runpy.py")


def _run(fds, cwd, mask, limits, argv, env):
    """In the forked process: become the run and never return."""
    code = 1
    try:
        for i, fd in enumerate(fds):
            os.dup2(fd, i)
        for fd in fds:
            if fd > 2:
                os.close(fd)
        os.chdir(cwd)
        os.umask(mask)
        for which, (soft, hard) in zip(_LIMITS, limits):
            try:
                resource.setrlimit(which, (soft, hard))
            except (ValueError, OSError):
                pass
        os.environ.clear()
        for key, value in env.items():
            os.environb[key] = value
        for sig in (signal.SIGCHLD, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2):
            signal.signal(sig, signal.SIG_DFL)
        signal.signal(signal.SIGINT, signal.default_int_handler)
        _standard_streams()
        try:
            import numpy.random
            numpy.random.seed()
        except Exception:
            pass
        main = types.ModuleType("__main__")
        main.__dict__["__builtins__"] = builtins
        sys.modules["__main__"] = main
        try:
            if argv[1] == "-c":
                sys.argv = ["-c"] + argv[3:]
                sys.path[0] = ""
                exec(compile(argv[2], "<string>", "exec"), main.__dict__)
            else:
                script = argv[1]
                sys.argv = argv[1:]
                sys.path[0] = os.path.dirname(os.path.abspath(script))
                runpy.run_path(script, run_name="__main__")
            code = 0
        except SystemExit as exc:
            code = _exit_code(exc)
        except KeyboardInterrupt:
            traceback.print_exc()
            code = 130
        except BaseException:
            # The traceback the system Python prints: from the script's own frames on.
            kind, value, tb = sys.exc_info()
            while tb is not None and _host_frame(tb.tb_frame.f_code.co_filename):
                tb = tb.tb_next
            sys.excepthook(kind, value.with_traceback(tb), tb)
            code = 1
        try:
            threading._shutdown()
        except BaseException:
            pass
        try:
            atexit._run_exitfuncs()
        except BaseException:
            pass
        for s in (sys.stdout, sys.stderr):
            try:
                s.flush()
            except BaseException:
                code = code or 120
    except BaseException:
        try:
            traceback.print_exc()
        except BaseException:
            pass
    os._exit(code)


def _handle(conn):
    """In a forked handler: take one request, run it, report how it ended."""
    try:
        fds, cwd, mask, limits, argv, env = _receive(conn)
    except Exception:
        os._exit(0)
    if not _same_python_settings(env):
        conn.sendall(b"fallback\n")
        os._exit(0)
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    pid = os.fork()
    if pid == 0:
        conn.close()
        _run(fds, cwd, mask, limits, argv, env)
    for fd in fds:
        os.close(fd)
    conn.sendall(b"pid %d\n" % pid)
    pidfd = os.pidfd_open(pid)
    while True:
        ready, _, _ = select.select([conn, pidfd], [], [])
        if pidfd in ready:
            break
        if conn in ready and not conn.recv(64):
            # The caller is gone: so is its run.
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os._exit(0)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        reply = b"signal %d\n" % os.WTERMSIG(status)
    else:
        reply = b"exit %d\n" % os.waitstatus_to_exitcode(status)
    try:
        conn.sendall(reply)
    except OSError:
        pass
    os._exit(0)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def main():
    path, owner = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    listener.bind(path)
    listener.listen(64)
    # Handlers are reaped by the system; each handler waits for its own run.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    last = time.monotonic()
    try:
        while _alive(owner) and time.monotonic() - last < IDLE_SECONDS:
            ready, _, _ = select.select([listener], [], [], 0.5)
            if not ready:
                continue
            conn, _ = listener.accept()
            last = time.monotonic()
            sys.stdout.flush()
            sys.stderr.flush()
            if os.fork() == 0:
                listener.close()
                _handle(conn)
            conn.close()
    finally:
        for name in (path, path + ".lock"):
            try:
                os.unlink(name)
            except OSError:
                pass
        try:
            os.rmdir(os.path.dirname(path))
        except OSError:
            pass


if __name__ == "__main__":
    main()
