#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Boots the simulator and uses its command line over TCP as a person or a script would.

    cli_socket_sim_test.py PATH_TO_VORN_SIM CASE
"""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROMPT = b"\r\n>: "
COPROC_PROMPT = b"\r\n917>: "
WAIT = 30.0  # seconds of real time for any one answer


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    def __init__(self, binary, state):
        self.state = state
        self.port = free_port()
        self.console_path = os.path.join(state, "console")
        self.console = open(self.console_path, "wb")
        self.process = subprocess.Popen(
            [binary, "--state", state, "--shell-port", str(self.port)],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT)
        deadline = time.time() + WAIT
        while not all(line in self.console_text()
                      for line in (b"[CliSocketServer] \x1b[0mStarted", b"[Korvel] \x1b[0mStartup complete")):
            if self.process.poll() is not None or time.time() > deadline:
                raise Failure("the command line did not start")
            time.sleep(0.05)

    def console_text(self):
        with open(self.console_path, "rb") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.console.close()


class Client:
    def __init__(self, port, greet=True):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.buffer = b""
        self.closed = False
        if greet:
            self.read_until(PROMPT)

    def _fill(self, deadline):
        self.sock.settimeout(max(0.01, deadline - time.time()))
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return
        except ConnectionResetError:
            data = b""
        if not data:
            self.closed = True
        self.buffer += data

    def read_until(self, token, timeout=WAIT):
        """What arrived up to `token` (which is consumed too)."""
        deadline = time.time() + timeout
        while token not in self.buffer:
            if self.closed or time.time() > deadline:
                raise Failure("waited for %r, got %r" % (token, self.buffer[-400:]))
            self._fill(deadline)
        before, _, self.buffer = self.buffer.partition(token)
        return before

    def wait_closed(self, timeout=WAIT):
        deadline = time.time() + timeout
        while not self.closed:
            if time.time() > deadline:
                raise Failure("connection still open, got %r" % self.buffer[-400:])
            self._fill(deadline)
        return self.buffer

    def send(self, data):
        self.sock.sendall(data)

    def command(self, line, timeout=WAIT):
        """Runs one line and returns its output (without the echo and the next prompt)."""
        self.send(line.encode() + b"\r")
        self.read_until(line.encode() + b"\r\n", timeout)
        return self.read_until(PROMPT, timeout).decode(errors="replace")

    def close(self):
        self.sock.close()


def expect(condition, what):
    if not condition:
        raise Failure(what)


def thread_names(client):
    """Names of the device's threads from `top 0` (the name column follows the 17-column application id)."""
    lines = client.command("top 0").replace("\x1b[0K", "").replace("\x1b[0J", "").split("\r\n")
    header = next(i for i, line in enumerate(lines) if line.startswith("AppID"))
    return [line[18:38].strip() for line in lines[header + 1:] if line.strip()]


def command_line_threads(client):
    """The threads of connections and commands, as `top 0` from `client` sees them."""
    return sorted(name for name in thread_names(client)
                  if name in ("CliSocketClient", "CliShell", "top", "sl_cli", "storage"))


# ---------------------------------------------------------------------------------------------------------


def case_board_commands(sim):
    client = Client(sim.port)
    expect("Available commands:" in client.command("help"), "help")
    expect(re.search(r"^Uptime: \d\dd \d\dh \d\dm \d\ds$", client.command("uptime")), "uptime")
    free = client.command("free")
    for label in ("Free heap size: ", "Total heap size: ", "Minimum heap size: ", "Maximum heap block: "):
        expect(re.search(re.escape(label) + r"\d+\r\n", free), "free: " + label)
    names = thread_names(client)
    for name in ("CliSocketClient", "CliShell", "top", "tcpip_thread", "StorageSrv"):
        expect(name in names, "top 0 lists " + name + ": " + repr(names))
    # The power-on application runs first (on a new card it waits for Start) and takes no exit signal.
    expect(client.command("loader kill").strip() == "Failed to stop: update app to support signals",
           "loader kill while the power-on application runs")
    client.send(b"exit\r")
    client.wait_closed()


def case_storage_upload(sim):
    data = random.Random(20).randbytes(1024 * 1024)
    source = os.path.join(sim.state, "source.bin")
    with open(source, "wb") as f:
        f.write(data)
    client = Client(sim.port)
    client.send(b"storage write_chunk /ext/x.bin %d\r" % len(data))
    client.read_until(b"Ready\r")
    client.send(data)
    client.read_until(PROMPT, 120)

    md5 = client.command("storage md5 /ext/x.bin").strip()
    md5sum = subprocess.run(["md5sum", source], check=True, capture_output=True, text=True).stdout.split()[0]
    expect(md5 == md5sum, "md5 %r, md5sum %r" % (md5, md5sum))
    expect(client.command("storage list /ext").count("\t[F] x.bin 1048576b\r\n") == 1, "storage list")
    client.command("storage mkdir /ext/sub")
    expect("\t[F] /ext/x.bin 1048576b\r\n" in client.command("storage tree /ext"), "storage tree")
    expect("\t[D] /ext/sub\r\n" in client.command("storage tree /ext"), "storage tree shows the directory")


def case_coprocessor_shell(sim):
    client = Client(sim.port)
    client.send(b"sl_cli\r")
    client.read_until(COPROC_PROMPT)
    client.send(b"device_info\r")
    info = client.read_until(COPROC_PROMPT).decode(errors="replace")
    expect("sl_nwp_firmware" in info, "co-processor device_info: " + repr(info))
    client.send(b"exit\r")
    client.read_until(PROMPT)
    expect("Uptime:" in client.command("uptime"), "the shell works after sl_cli")


def case_clients_at_once(sim):
    clients = [Client(sim.port) for _ in range(4)]
    fifth = Client(sim.port, greet=False)
    expect(fifth.wait_closed() == b"Too many connections\r\n", "fifth refused: " + repr(fifth.buffer))

    clients[0].send(b"exit\r")
    clients[0].wait_closed()
    for other in clients[1:]:
        expect("Uptime:" in other.command("uptime"), "the others keep working")
    deadline = time.time() + WAIT
    while True:  # the place comes free once the first connection has ended
        again = Client(sim.port, greet=False)
        try:
            again.read_until(PROMPT, 5)
            break
        except Failure:
            again.close()
            expect(time.time() < deadline, "no place after one client left")
    expect("Uptime:" in again.command("uptime"), "a new client after one left")


def case_peer_leaves_mid_command(sim):
    witness = Client(sim.port)
    alone = ["CliShell", "CliSocketClient", "top"]  # the witness's own, while it runs `top 0`
    expect(command_line_threads(witness) == alone, "threads at the start: %r" % command_line_threads(witness))
    # One client leaves while its command waits on the co-processor, one in the middle of an upload.
    coproc = Client(sim.port)
    coproc.send(b"sl_cli\r")
    coproc.read_until(COPROC_PROMPT)
    upload = Client(sim.port)
    upload.send(b"storage write_chunk /ext/half.bin 100000\r")
    upload.read_until(b"Ready\r")
    upload.send(b"x" * 50000)
    coproc.close()
    upload.close()

    deadline = time.time() + WAIT
    while command_line_threads(witness) != alone:
        expect(time.time() < deadline, "threads left behind: %r" % command_line_threads(witness))
        time.sleep(0.1)
    expect(client_works_after_sl_cli(sim), "the co-processor's command line is free again")


def nc(sim, data):
    """What netcat gets back for `data` when it shuts down its sending after it, as `nc -N` does at the
    end of its input; it ends once the device has closed the connection."""
    result = subprocess.run(["nc", "-N", "127.0.0.1", str(sim.port)], input=data, capture_output=True,
                            timeout=WAIT)
    return result.stdout.decode(errors="replace")


def case_half_close(sim):
    out = nc(sim, b"uptime\r")
    expect(re.search(r"uptime\r\nUptime: \d\dd \d\dh \d\dm \d\ds\r\n>: $", out), "uptime answered: %r" % out[-200:])
    # Lines ended by LF alone, as netcat sends them, each run once.
    out = nc(sim, b"echo one\necho two\n")
    expect(out.endswith("echo one\r\none\r\n\r\n>: echo two\r\ntwo\r\n\r\n>: "), "echo lines: %r" % out[-200:])
    # A command reading its input sees the input end: what was typed is stored.
    out = nc(sim, b"storage write /ext/nc.txt\nhello from nc")
    expect("hello from nc" in out, "storage write echoed: %r" % out[-200:])
    client = Client(sim.port)
    expect(client.command("storage read /ext/nc.txt") == "Size: 13\r\nhello from nc\r\n", "nc.txt holds the text")


def client_works_after_sl_cli(sim):
    client = Client(sim.port)
    client.send(b"sl_cli\r")
    client.read_until(COPROC_PROMPT)
    client.send(b"exit\r")
    client.read_until(PROMPT)
    return True


CASES = {
    "board_commands": case_board_commands,
    "storage_upload_1mib": case_storage_upload,
    "coprocessor_shell": case_coprocessor_shell,
    "clients_at_once": case_clients_at_once,
    "peer_leaves_mid_command": case_peer_leaves_mid_command,
    "half_close": case_half_close,
}


def main():
    binary, case = sys.argv[1], sys.argv[2]
    state = tempfile.mkdtemp()
    sim = None
    try:
        sim = Sim(binary, state)
        CASES[case](sim)
    except (Failure, OSError) as error:
        print("FAIL: %s" % error, file=sys.stderr)
        if sim is not None:
            print("--- console ---", file=sys.stderr)
            sys.stderr.write(sim.console_text().decode(errors="replace")[-6000:])
        return 1
    finally:
        if sim is not None:
            sim.stop()
        shutil.rmtree(state, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
