#!/usr/bin/env python3
"""A private CUPS server in a folder of its own, with queues made from real PPD files.

Used by scripts/run.sh, the CUPS tests, the CUPS benchmark, scripts/validate-openprinting.py and
scripts/validate-drivers.py.

  cups-lab.py start DIR              start cupsd (foreground mode, owned by us) in DIR
  cups-lab.py stop DIR               stop it and wait for it to end
  cups-lab.py env DIR                print CUPS_SERVER=... for the server in DIR
  cups-lab.py add DIR QUEUE PPD [LPADMIN-ARGS...]   make a queue with lpadmin
  cups-lab.py sample-ppds OUT        compile CUPS's sample drivers (sample.drv) into OUT
  cups-lab.py openprinting OUT URI...  extract openprinting PPDs into OUT (one pass, cached)
  cups-lab.py openprinting-list      list the openprinting PPD URIs with their model names
  cups-lab.py setup DIR CACHE QUEUES start the server in DIR (unless it runs) and make the queues
                                     that the file QUEUES lists, with PPDs cached in CACHE
  cups-lab.py printer DIR NAME ATTRS [ARGS...]  start an IPP Everywhere printer (below)
  cups-lab.py teardown DIR           stop the server and its printers, and remove DIR

A QUEUES file has one queue a line: NAME PPD [LPADMIN-ARGS...], where PPD is "sample:FILE" (a
PPD compiled from sample.drv), "openprinting:URI" (from the openprinting-ppds package), a path,
"raw" (no PPD), "everywhere:PRINTER" (a driverless queue of a printer started by an !ipp-printer
line: lpadmin -m everywhere, then the LPADMIN-ARGS once the server has made the queue's PPD) or
"everywhere-down" (a driverless queue made while its printer does not answer). "!ipp-printer NAME
ATTRS [ARGS...]" starts an IPP Everywhere printer (ippeveprinter) called NAME whose capabilities
come from the attributes file ATTRS (a path relative to QUEUES). "!corrupt-ppd NAME" replaces the
server's copy of that queue's PPD by text that is no PPD at all. '#' starts a comment; arguments
are split as a shell splits them.

With HARVESTOR_CUPS_BACKENDS (paths separated by ':'), the server has those backends beside CUPS's
own (linked into DIR/serverbin, its ServerBin).

IPP printers listen on a free loopback port (DIR/ipp/NAME.port) and answer to ipp://127.0.0.1:PORT
/ipp/print. ippeveprinter will not start without a DNS-SD daemon, even when told not to advertise:
when HARVESTOR_NO_DNSSD names the stand-in library built in tests/cups/ipp, it is preloaded so that
the printer runs without one.

The server listens only on a socket in DIR and on a free loopback port, browses nothing and shares
nothing. Its whole state (configuration, spool, cache, logs) stays in DIR. The process runs as
root where we are root (cupsd drops to User lp for filters and backends only) and stops when
`stop` is called; `start` refuses a DIR whose server is still running.
"""

import base64
import errno
import json
import lzma
import os
import random
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

CUPSD = shutil.which("cupsd") or "/usr/sbin/cupsd"
IPPEVEPRINTER = shutil.which("ippeveprinter") or "/usr/sbin/ippeveprinter"
OPENPRINTING_HELPER = "/usr/lib/cups/driver/openprinting-ppds"
SAMPLE_DRV = "/usr/share/cups/drv/sample.drv"
START_TIMEOUT = 30.0


def quietly(action, *args):
    """Runs `action` (a function of this module, for another script) with its progress lines on
    standard output and standard error kept off that script's own report."""
    with open(os.devnull, "w") as quiet:
        saved_out, saved_err = sys.stdout, sys.stderr
        sys.stdout = sys.stderr = quiet
        try:
            return action(*args)
        finally:
            sys.stdout, sys.stderr = saved_out, saved_err


def fail(message):
    print("cups-lab: " + message, file=sys.stderr)
    sys.exit(1)


PORT_TRIES = 8


def ephemeral_ports():
    """The range the system hands out for outgoing connections and for bind to port 0."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as stream:
            low, high = (int(part) for part in stream.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_loopback_port():
    """A loopback port that nothing listens on now, for a server that binds it a moment later.

    The port is taken from below the system's ephemeral range: a port of that range (what a bind
    to port 0 gives) may be handed to any outgoing connection between this probe and the server's
    own bind, which then fails. Below it, only another server started the same way can take the
    port first, and the callers start again on another port when that happens."""
    low, _ = ephemeral_ports()
    first = 10000 if low > 11024 else 1024
    chooser = random.SystemRandom()
    for _ in range(64):
        port = chooser.randrange(first, low)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    fail("no free loopback port below the ephemeral range")


def socket_path(lab):
    return os.path.join(lab, "cups.sock")


def pid_file(lab):
    return os.path.join(lab, "cupsd.pid")


def pid_of(path):
    """The process whose id the file at `path` holds, when it still runs."""
    try:
        with open(path) as stream:
            pid = int(stream.read().strip())
    except (OSError, ValueError):
        return None
    try:
        os.kill(pid, 0)
    except OSError:
        return None
    return pid


def running_pid(lab):
    return pid_of(pid_file(lab))


def write_config(lab, port):
    for sub in ("etc", "etc/ppd", "etc/ssl", "spool", "spool/tmp", "cache", "log", "state"):
        os.makedirs(os.path.join(lab, sub), exist_ok=True)
    # cupsd insists on a server root that only root may change.
    os.chmod(lab, 0o755)
    os.chmod(os.path.join(lab, "spool"), 0o710)
    user = "lp" if os.geteuid() == 0 else os.environ.get("USER", "nobody")
    server_bin = server_programs(lab)
    files_conf = f"""# Private CUPS server: every path inside {lab}
ServerRoot {lab}/etc
RequestRoot {lab}/spool
TempDir {lab}/spool/tmp
CacheDir {lab}/cache
StateDir {lab}/state
DataDir /usr/share/cups
ServerBin {server_bin}
AccessLog {lab}/log/access_log
ErrorLog {lab}/log/error_log
PageLog {lab}/log/page_log
User {user}
Group lp
SystemGroup root
PeerCred on
FileDevice No
Sandboxing Relaxed
"""
    cupsd_conf = f"""# Private CUPS server: loopback and a socket in {lab}, no browsing, no sharing
Listen 127.0.0.1:{port}
Listen {socket_path(lab)}
ServerName localhost
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel warn
MaxLogSize 0
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""
    with open(os.path.join(lab, "cups-files.conf"), "w") as stream:
        stream.write(files_conf)
    with open(os.path.join(lab, "cupsd.conf"), "w") as stream:
        stream.write(cupsd_conf)
    with open(os.path.join(lab, "etc", "client.conf"), "w") as stream:
        stream.write(f"ServerName {socket_path(lab)}\n")


def server_programs(lab):
    """CUPS's own programs (/usr/lib/cups), and with HARVESTOR_CUPS_BACKENDS (paths separated by
    ':') those backends beside CUPS's: then a folder in the lab of links to both."""
    extra = [path for path in os.environ.get("HARVESTOR_CUPS_BACKENDS", "").split(":") if path]
    if not extra:
        return "/usr/lib/cups"
    folder = os.path.join(lab, "serverbin")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "backend"))
    for name in os.listdir("/usr/lib/cups"):
        if name != "backend":
            os.symlink(os.path.join("/usr/lib/cups", name), os.path.join(folder, name))
    for name in os.listdir("/usr/lib/cups/backend"):
        os.symlink(os.path.join("/usr/lib/cups/backend", name), os.path.join(folder, "backend", name))
    # Copied, not linked: the server runs backends as another user, who may not enter the folder a
    # build lies in (a checkout in root's home).
    for path in extra:
        target = os.path.join(folder, "backend", os.path.basename(path))
        shutil.copyfile(path, target)
        os.chmod(target, 0o755)
    return folder


def server_answers(lab):
    env = dict(os.environ, CUPS_SERVER=socket_path(lab))
    result = subprocess.run(["lpstat", "-r"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, text=True)
    return result.returncode == 0 and "not running" not in result.stdout


def listens_on(pid, port):
    """Whether process `pid` itself listens on 127.0.0.1:`port` (and not some other server)."""
    wanted = f"0100007F:{port:04X}"
    inodes = set()
    try:
        with open("/proc/net/tcp") as stream:
            for line in list(stream)[1:]:
                fields = line.split()
                if fields[1] == wanted and fields[3] == "0A":  # state LISTEN
                    inodes.add(f"socket:[{fields[9]}]")
        if not inodes:
            return False
        folder = f"/proc/{pid}/fd"
        for fd in os.listdir(folder):
            try:
                if os.readlink(os.path.join(folder, fd)) in inodes:
                    return True
            except OSError:
                continue
    except OSError:
        return False
    return False


def start(lab):
    lab = os.path.abspath(lab)
    os.makedirs(lab, exist_ok=True)
    if running_pid(lab):
        fail(f"a server already runs in {lab}")
    for _ in range(PORT_TRIES):
        port = free_loopback_port()
        if start_on(lab, port):
            return
        # Another server took the port between the probe and cupsd's bind: again on another one.
        stop(lab)
    fail(f"cupsd found no free loopback port in {PORT_TRIES} tries; see {lab}/log/error_log")


def start_on(lab, port):
    """Starts cupsd listening on `port`; false when it runs without that port."""
    write_config(lab, port)
    with open(os.path.join(lab, "port"), "w") as stream:
        stream.write(f"{port}\n")
    log = open(os.path.join(lab, "log", "cupsd.out"), "ab")
    process = subprocess.Popen([CUPSD, "-f", "-c", os.path.join(lab, "cupsd.conf"), "-s",
                                os.path.join(lab, "cups-files.conf")],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True, close_fds=True)
    with open(pid_file(lab), "w") as stream:
        stream.write(f"{process.pid}\n")
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"cupsd ended at start (exit {process.returncode}); see {lab}/log/error_log and "
                 f"{lab}/log/cupsd.out")
        if os.path.exists(socket_path(lab)) and server_answers(lab):
            # cupsd opens its listeners before it answers: without the port now, it runs without it
            # (it logs the failed bind and goes on with its socket).
            if not listens_on(process.pid, port):
                return False
            print(f"CUPS_SERVER={socket_path(lab)}")
            return True
        time.sleep(0.05)
    stop(lab)
    fail(f"cupsd did not answer within {START_TIMEOUT:.0f} s; see {lab}/log/error_log")


def stop_process(pid, pid_path):
    """Ends our own process `pid` (SIGTERM, then SIGKILL after 10 s) and removes its pid file."""
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 10.0
    while time.monotonic() < deadline:
        try:
            finished, _ = os.waitpid(pid, os.WNOHANG)
            if finished == pid:
                break
        except ChildProcessError:
            pass
        try:
            os.kill(pid, 0)
        except OSError:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
    try:
        os.remove(pid_path)
    except OSError:
        pass


def stop(lab):
    lab = os.path.abspath(lab)
    printers = os.path.join(lab, "ipp")
    for name in sorted(os.listdir(printers)) if os.path.isdir(printers) else []:
        if name.endswith(".pid"):
            pid = pid_of(os.path.join(printers, name))
            if pid is not None:
                stop_process(pid, os.path.join(printers, name))
    pid = running_pid(lab)
    if pid is not None:
        stop_process(pid, pid_file(lab))


def lpadmin(lab, queue, arguments):
    env = dict(os.environ, CUPS_SERVER=socket_path(lab))
    result = subprocess.run(["lpadmin", "-p", queue] + arguments, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # lpadmin warns that PPD drivers are deprecated; only a failure matters.
    if result.returncode != 0:
        fail(f"lpadmin for {queue} failed: {result.stdout.strip()}")


def add_queue(lab, queue, ppd, extra):
    command = ["-E"]
    if not any(arg == "-v" for arg in extra):
        command += ["-v", "ipp://127.0.0.1:9/ipp/print"]
    if ppd and ppd != "-":
        command += ["-P", ppd]
    lpadmin(lab, queue, command + extra)


def add_driverless_queue(lab, queue, uri, extra, wait=True):
    """lpadmin -m everywhere; the server makes the PPD from the printer's answers after lpadmin
    returns, so the queue's other settings wait until the PPD is there."""
    lpadmin(lab, queue, ["-E", "-v", uri, "-m", "everywhere"])
    if wait:
        ppd = os.path.join(lab, "etc", "ppd", queue + ".ppd")
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(ppd):
            if time.monotonic() > deadline:
                fail(f"the server made no PPD for the driverless queue {queue} within {START_TIMEOUT:.0f} s")
            time.sleep(0.05)
        # The server writes the file and then reads it: give it that moment.
        time.sleep(0.2)
    if extra:
        lpadmin(lab, queue, extra)


def printer_port(lab, name):
    try:
        with open(os.path.join(lab, "ipp", name + ".port")) as stream:
            return int(stream.read().strip())
    except (OSError, ValueError):
        return None


def answers_on(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1.0):
            return True
    except OSError:
        return False


def start_printer(lab, name, attributes, extra):
    """Starts ippeveprinter NAME with the capabilities of the file `attributes` on a loopback port,
    unless it already runs; returns the port."""
    lab = os.path.abspath(lab)
    folder = os.path.join(lab, "ipp")
    os.makedirs(os.path.join(folder, name + ".spool"), exist_ok=True)
    os.makedirs(os.path.join(lab, "log"), exist_ok=True)
    pid_path = os.path.join(folder, name + ".pid")
    port = printer_port(lab, name)
    if pid_of(pid_path) and port and answers_on(port):
        return port
    env = dict(os.environ)
    shim = os.environ.get("HARVESTOR_NO_DNSSD")
    if shim:
        env["LD_PRELOAD"] = shim
    for _ in range(PORT_TRIES):
        port = free_loopback_port()
        if start_printer_on(lab, name, attributes, extra, env, port):
            return port
    fail(f"ippeveprinter {name} found no free loopback port in {PORT_TRIES} tries; see {lab}/log/ipp-{name}.log")


def start_printer_on(lab, name, attributes, extra, env, port):
    """Starts ippeveprinter NAME on `port`; false when another server took the port first."""
    folder = os.path.join(lab, "ipp")
    pid_path = os.path.join(folder, name + ".pid")
    shim = env.get("LD_PRELOAD")
    log_path = os.path.join(lab, "log", f"ipp-{name}.log")
    log_start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    log = open(log_path, "ab")
    process = subprocess.Popen([IPPEVEPRINTER, "-n", "localhost", "-p", str(port), "-r", "off", "-d",
                                os.path.join(folder, name + ".spool"), "-a", os.path.abspath(attributes)] + extra
                               + [name], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True, close_fds=True)
    with open(pid_path, "w") as stream:
        stream.write(f"{process.pid}\n")
    with open(os.path.join(folder, name + ".port"), "w") as stream:
        stream.write(f"{port}\n")
    deadline = time.monotonic() + START_TIMEOUT
    # Another server on the port answers too: the printer is up once it listens there itself.
    while process.poll() is None and not listens_on(process.pid, port):
        if time.monotonic() > deadline:
            fail(f"ippeveprinter {name} did not answer within {START_TIMEOUT:.0f} s")
        time.sleep(0.05)
    if process.poll() is None:
        return True
    with open(log_path, "rb") as stream:
        stream.seek(log_start)
        said = stream.read().decode(errors="replace")
    if "Address already in use" in said:
        return False
    fail(f"ippeveprinter {name} ended at start (exit {process.returncode}); see {log_path}"
         + ("" if shim else " (is HARVESTOR_NO_DNSSD set to the DNS-SD stand-in library?)"))


def sample_ppds(out):
    os.makedirs(out, exist_ok=True)
    if not any(name.endswith(".ppd") for name in os.listdir(out)):
        subprocess.run(["ppdc", "-d", out, SAMPLE_DRV], check=True, stdout=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)
    for name in sorted(os.listdir(out)):
        if name.endswith(".ppd"):
            print(os.path.join(out, name))


def load_openprinting_index():
    """The helper's own index: PPD path -> [offset, length, [list lines]], plus its xz archive."""
    try:
        with open(OPENPRINTING_HELPER, encoding="ascii") as stream:
            source = stream.read()
    except OSError as error:
        fail(f"{OPENPRINTING_HELPER}: {error.strerror} (install the openprinting-ppds package)")
    found = re.search(r'ppds_compressed_b64 = b"([^"]*)"', source)
    if not found:
        fail(f"{OPENPRINTING_HELPER}: no PPD index found in the helper")
    index = json.loads(lzma.decompress(base64.b64decode(found.group(1))).decode("ascii"))
    archive = base64.b64decode(index.pop("ARCHIVE").encode("ascii"))
    return index, archive


def openprinting_key(uri):
    """'openprinting-ppds:0/ppd/openprinting/X.ppd' -> '0/ppd/openprinting/X.ppd' (as the helper does)."""
    path = uri.split(":")[-1]
    return "0/" + path[path.find("/") + 1:]


def cached_name(key):
    return key[len("0/ppd/openprinting/"):].replace("/", "__") if key.startswith("0/ppd/openprinting/") \
        else key.replace("/", "__")


def openprinting_extract(out, uris):
    """Writes each PPD to OUT/<cached name>, decompressing the archive once, only as far as needed."""
    os.makedirs(out, exist_ok=True)
    wanted = {}
    for uri in uris:
        key = openprinting_key(uri)
        target = os.path.join(out, cached_name(key))
        if not os.path.exists(target):
            wanted[key] = target
    if wanted:
        index, archive = load_openprinting_index()
        for key in [key for key in wanted if key not in index]:
            # The package lists a few PPDs that its archive does not hold.
            print(f"cups-lab: the openprinting archive has no {key}", file=sys.stderr)
            del wanted[key]
        spans = sorted((index[key][0], index[key][1], key) for key in wanted)
        decompressor = lzma.LZMADecompressor()
        data = bytearray()
        base = 0  # offset of data[0] in the decompressed archive
        fed = 0
        for start_at, length, key in spans:
            while base + len(data) < start_at + length:
                if decompressor.eof:
                    fail(f"openprinting archive ends before {key}")
                piece = b""
                if decompressor.needs_input:
                    piece = archive[fed:fed + (1 << 20)]
                    fed += len(piece)
                    if not piece:
                        fail(f"openprinting archive ends before {key}")
                data += decompressor.decompress(piece, 16 << 20)
                # Keep only what this and later PPDs can still need.
                if start_at > base:
                    drop = min(start_at - base, len(data))
                    del data[:drop]
                    base += drop
            text = bytes(data[start_at - base:start_at - base + length])
            temporary = wanted[key] + ".part"
            with open(temporary, "wb") as stream:
                stream.write(text)
            os.replace(temporary, wanted[key])
    for uri in uris:
        path = os.path.join(out, cached_name(openprinting_key(uri)))
        if os.path.exists(path):
            print(path)


def openprinting_list():
    try:
        listing = subprocess.run([OPENPRINTING_HELPER, "list"], stdout=subprocess.PIPE, check=True,
                                 stdin=subprocess.DEVNULL).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        fail(f"{OPENPRINTING_HELPER} list: {error}")
    sys.stdout.buffer.write(listing)


def setup(lab, cache, queue_file):
    lab = os.path.abspath(lab)
    cache = os.path.abspath(cache)
    with open(queue_file) as stream:
        lines = [shlex.split(line, comments=True) for line in stream]
    lines = [line for line in lines if line]
    wanted = [line[1][len("openprinting:"):] for line in lines
              if len(line) > 1 and line[1].startswith("openprinting:")]
    with open(os.devnull, "w") as quiet:
        saved = sys.stdout
        sys.stdout = quiet
        try:
            sample_ppds(os.path.join(cache, "sample"))
            if wanted:
                openprinting_extract(os.path.join(cache, "openprinting"), wanted)
        finally:
            sys.stdout = saved
    if not running_pid(lab):
        start(lab)
    here = os.path.dirname(os.path.abspath(queue_file))
    for line in lines:
        if line[0] == "!corrupt-ppd":
            with open(os.path.join(lab, "etc", "ppd", line[1] + ".ppd"), "w") as stream:
                stream.write("This is not a PPD file.\n")
            continue
        if line[0] == "!ipp-printer":
            start_printer(lab, line[1], os.path.join(here, line[2]), line[3:])
            continue
        queue, source, extra = line[0], line[1], line[2:]
        if source.startswith("everywhere:"):
            port = printer_port(lab, source[len("everywhere:"):])
            if port is None:
                fail(f"{queue}: no printer {source[len('everywhere:'):]} was started before it")
            add_driverless_queue(lab, queue, f"ipp://127.0.0.1:{port}/ipp/print", extra)
            continue
        if source == "everywhere-down":
            add_driverless_queue(lab, queue, f"ipp://127.0.0.1:{free_loopback_port()}/ipp/print", extra, wait=False)
            continue
        if source == "raw":
            ppd = "-"
        elif source.startswith("sample:"):
            ppd = os.path.join(cache, "sample", source[len("sample:"):])
        elif source.startswith("openprinting:"):
            ppd = os.path.join(cache, "openprinting", cached_name(openprinting_key(source[len("openprinting:"):])))
        else:
            ppd = source
        if ppd != "-" and not os.path.exists(ppd):
            fail(f"{queue}: no PPD at {ppd}")
        add_queue(lab, queue, ppd, extra)


def teardown(lab):
    stop(lab)
    shutil.rmtree(os.path.abspath(lab), ignore_errors=True)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, args = argv[1], argv[2:]
    try:
        if command == "start" and len(args) == 1:
            start(args[0])
        elif command == "stop" and len(args) == 1:
            stop(args[0])
        elif command == "env" and len(args) == 1:
            print(f"CUPS_SERVER={socket_path(os.path.abspath(args[0]))}")
        elif command == "add" and len(args) >= 3:
            add_queue(os.path.abspath(args[0]), args[1], args[2], args[3:])
        elif command == "sample-ppds" and len(args) == 1:
            sample_ppds(args[0])
        elif command == "openprinting" and len(args) >= 1:
            openprinting_extract(args[0], args[1:])
        elif command == "setup" and len(args) == 3:
            setup(*args)
        elif command == "printer" and len(args) >= 3:
            print(start_printer(args[0], args[1], args[2], args[3:]))
        elif command == "teardown" and len(args) == 1:
            teardown(args[0])
        elif command == "openprinting-list" and not args:
            openprinting_list()
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except BrokenPipeError:
        return 0
    except OSError as error:
        if error.errno == errno.EPIPE:
            return 0
        fail(str(error))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
