#!/usr/bin/env python3
"""Run by tests/virtual_display_test inside scripts/virtual-display: the display and its VNC
server refuse a client without this run's credentials and serve one with them.

Usage: virtual_display_check.py [--served] MESSAGES_FILE (what scripts/virtual-display
printed); with --served, only where the VNC server listens."""
import os
import re
import socket
import stat
import struct
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def x_setup(number, name=b"", data=b""):
    """The first byte of the X server's answer to a connection set-up: 1 served, 0 refused."""
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    request = struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(data)) + pad(name) + pad(data)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(f"/tmp/.X11-unix/X{number}")
        s.sendall(request)
        return s.recv(1)[0]


def cookie_of(path, number):
    """The MIT-MAGIC-COOKIE-1 of display `number` in an authority file."""
    blob = open(path, "rb").read()
    i = 0

    def field():
        nonlocal i
        (n,) = struct.unpack(">H", blob[i : i + 2])
        value = blob[i + 2 : i + 2 + n]
        i += 2 + n
        return value

    while i < len(blob):
        i += 2  # family
        field()  # address
        display = field()
        name = field()
        data = field()
        if display == str(number).encode() and name == b"MIT-MAGIC-COOKIE-1":
            return data
    return None


def recv_exactly(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            break
        out += chunk
    return out


def des_response(password, challenge):
    """VNC authentication: the challenge DES-encrypted with the password, each key byte's bits
    reversed."""
    key = bytes(int(f"{b:08b}"[::-1], 2) for b in password.encode()[:8].ljust(8, b"\0"))
    return subprocess.run(
        ["openssl", "enc", "-des-ecb", "-nopad", "-K", key.hex(), "-provider", "legacy",
         "-provider", "default"],
        input=challenge, capture_output=True, check=True).stdout


def vnc_session(port, security, password=None):
    """RFB 3.8 up to the security result: (types offered, result or None, server init or None)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        version = recv_exactly(s, 12)
        if not version.startswith(b"RFB "):
            return [], None, None
        s.sendall(b"RFB 003.008\n")
        count = recv_exactly(s, 1)
        if not count or count[0] == 0:
            return [], None, None
        types = list(recv_exactly(s, count[0]))
        s.sendall(bytes([security]))
        if security == 2:
            challenge = recv_exactly(s, 16)
            s.sendall(des_response(password, challenge))
        result = recv_exactly(s, 4)
        if len(result) < 4:
            return types, None, None
        (code,) = struct.unpack(">I", result)
        if code != 0:
            return types, code, None
        s.sendall(b"\1")  # shared
        init = recv_exactly(s, 4)
        return types, code, struct.unpack(">HH", init) if len(init) == 4 else None


def inet_address(text):
    """An address of the kernel's socket tables: 32-bit words of this machine's byte order."""
    host, port = text.split(":")
    words = b"".join(struct.pack("=I", int(host[i : i + 8], 16)) for i in range(0, len(host), 8))
    family = socket.AF_INET if len(words) == 4 else socket.AF_INET6
    return socket.inet_ntop(family, words), int(port, 16)


def sockets_of(pid):
    """(table, address, port, state) of each socket of process `pid` in the TCP and UDP tables."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        m = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(f"/proc/{pid}/fd/{fd}"))
        if m:
            inodes.add(m.group(1))
    found = []
    for table in ("tcp", "tcp6", "udp", "udp6"):
        try:
            rows = open(f"/proc/net/{table}").read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            if fields[9] in inodes:
                found.append((table, *inet_address(fields[1]), fields[3]))
    return found


def vnc_server():
    """The id of the VNC server started by the script whose program (sh -c) runs this check."""
    script = int(open(f"/proc/{os.getppid()}/stat").read().rsplit(")", 1)[1].split()[1])
    for entry in os.listdir("/proc"):
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except (OSError, ValueError):
            continue
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        if name == "x11vnc" and int(stat.rsplit(")", 1)[1].split()[1]) == script:
            return int(entry)
    return None


def check_served(port):
    """The VNC server listens on 127.0.0.1:port and has no other socket."""
    server = vnc_server()
    check(server is not None, "the script's VNC server is found")
    if server is not None:
        found = sockets_of(server)
        check(found == [("tcp", "127.0.0.1", port, "0A")],
              f"VNC: the server listens on 127.0.0.1:{port} alone ({found})")


def main():
    served_only = sys.argv[1] == "--served"
    text = open(sys.argv[-1]).read()
    number = int(re.search(r"virtual display :(\d+)", text).group(1))
    port = int(re.search(r"127\.0\.0\.1:(\d+) only", text).group(1))
    check_served(port)
    if served_only:
        return 1 if failures else 0
    password = re.search(r"password of this run:\n\s+(\S+)", text).group(1)
    password_file = re.search(r"kept in (\S+vnc-password)", text).group(1)
    authority = os.environ["XAUTHORITY"]

    # Only the user can read the credentials.
    folder = os.path.dirname(authority)
    check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "the credentials' folder is 0700")
    for path in (authority, password_file):
        check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, f"{os.path.basename(path)} is 0600")
    check(open(password_file).read().strip() == password, "the printed password is the kept one")

    # The X server: no cookie or a wrong one is refused, the run's cookie is served.
    cookie = cookie_of(authority, number)
    check(cookie is not None and len(cookie) == 16, "the authority file holds a 16-byte cookie")
    check(x_setup(number) == 0, "X: a client without a cookie is refused")
    wrong = bytes(b ^ 0xFF for b in cookie)
    check(x_setup(number, b"MIT-MAGIC-COOKIE-1", wrong) == 0, "X: a wrong cookie is refused")
    check(x_setup(number, b"MIT-MAGIC-COOKIE-1", cookie) == 1, "X: the run's cookie is served")

    # The VNC server: it offers no entry without a password, and serves the right one.
    types, code, init = vnc_session(port, 2, password)
    check(1 not in types and 2 in types, f"VNC: only password authentication offered ({types})")
    check(code == 0 and init == (1600, 1000), f"VNC: the run's password is served ({code}, {init})")
    types, code, init = vnc_session(port, 1)
    check(init is None and code != 0, "VNC: a client asking for no authentication is refused")
    # One wrong try last: the server may hold a client off for a while after failures.
    types, code, init = vnc_session(port, 2, "wrong-pw")
    check(code not in (None, 0) and init is None, f"VNC: a wrong password is refused ({code})")
    # Nothing listens beyond the loopback address.
    outside = [a for a in socket.gethostbyname_ex(socket.gethostname())[2] if not a.startswith("127.")]
    for address in outside:
        try:
            socket.create_connection((address, port), timeout=2).close()
            check(False, f"VNC: {address}:{port} is not served")
        except OSError:
            check(True, f"VNC: {address}:{port} is not served")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
