#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Boots the simulator and drives the device endpoints of the HTTP API (status, name, audio, input) with
real clients: curl for every request, Node's WebSocket client for the key events, and the device's command
line ("input dump") to see the keys arrive at the input service.

    device_api_sim_test.py PATH_TO_VORN_SIM CASE
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PROMPT = b"\r\n>: "
WAIT = 30.0  # seconds of real time for any one answer

JSON_HEADERS = ("Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: GET, POST, PUT, DELETE",
                "Access-Control-Allow-Headers: *", "Content-Type: application/json")
OK = '{"result":"OK"}\n'


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def error(message):
    return '{"error":"%s"}\n' % message


class Sim:
    def __init__(self, binary, state, prepare=None):
        self.state = state
        self.http_port = free_port()
        self.shell_port = free_port()
        if prepare is not None:
            prepare(state)
        self.console_path = os.path.join(state, "console")
        self.console = open(self.console_path, "wb")
        self.process = subprocess.Popen(
            [binary, "--state", state, "--http-port", str(self.http_port), "--shell-port", str(self.shell_port)],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT)
        deadline = time.time() + WAIT
        # Until the first application starts, the link's first sync may still bring the switch's key.
        while (b"[Korvel] \x1b[0mStartup complete" not in self.console_text() or
               b"[Loader] \x1b[0mStarting Power On" not in self.console_text() or not self._answers()):
            if self.process.poll() is not None or time.time() > deadline:
                raise Failure("the web server did not start")
            time.sleep(0.1)

    def _answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.http_port), timeout=1):
                return True
        except OSError:
            return False

    def console_text(self):
        with open(self.console_path, "rb") as f:
            return f.read()

    def wait_console(self, needle, timeout=WAIT):
        deadline = time.time() + timeout
        while needle not in self.console_text():
            expect(time.time() < deadline, "console never showed %r" % needle)
            time.sleep(0.05)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.http_port, path)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.console.close()


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def __repr__(self):
        return "%d %r" % (self.status, self.body)


def curl(sim, method, path, body=None, headers=()):
    """One request with curl; the status, the header lines and the body."""
    command = ["curl", "-sS", "--max-time", str(WAIT), "-X", method, "-D", "-", sim.url(path)]
    for header in headers:
        command += ["-H", header]
    if body is not None:
        command += ["--data-binary", "@-"]
    result = subprocess.run(command, input=body.encode() if isinstance(body, str) else body,
                            capture_output=True, timeout=WAIT + 5)
    expect(result.returncode == 0, "curl %s %s: %s" % (method, path, result.stderr.decode(errors="replace")))
    head, _, payload = result.stdout.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    status = int(lines[0].split()[1])
    return Reply(status, lines[1:], payload.decode(errors="replace"))


def expect_reply(reply, status, body, what):
    expect(reply.status == status and reply.body == body,
           "%s: expected %d %r, got %r" % (what, status, body, reply))
    for header in JSON_HEADERS:
        expect(header in reply.headers, "%s: header %r missing in %r" % (what, header, reply.headers))


class Shell:
    """The device's command line over TCP."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.buffer = b""
        self.read_until(PROMPT)

    def read_until(self, token, timeout=WAIT):
        deadline = time.time() + timeout
        while token not in self.buffer:
            expect(time.time() < deadline, "shell: waited for %r, got %r" % (token, self.buffer[-400:]))
            self.sock.settimeout(max(0.01, deadline - time.time()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            expect(data, "shell closed")
            self.buffer += data
        before, _, self.buffer = self.buffer.partition(token)
        return before

    def start_dump(self):
        self.sock.sendall(b"input dump\r")
        self.read_until(b"Press CTRL+C to stop\r")

    def next_event(self):
        """The next Press or Release event as "Key Type"; Short, Long and Repeat events are skipped."""
        while True:
            line = self.read_until(b"\r\n")
            found = re.search(rb"key: InputKey(\w+) type: InputType(\w+)", line)
            if found and found.group(2) in (b"Press", b"Release"):
                return "%s %s" % (found.group(1).decode(), found.group(2).decode())

    def expect_events(self, events, ordered=True):
        """These Press and Release events next ("Start Press"), in this order or, when the keys changed in
        one go, in any order, and no other."""
        seen = [self.next_event() for _ in events]
        expect(seen == events if ordered else sorted(seen) == sorted(events),
               "key events %r, expected %r" % (seen, events))

    def close(self):
        self.sock.close()


NODE_CLIENT = r"""
const ws = new WebSocket(process.argv[2]);
ws.onopen = () => console.log("open");
ws.onerror = () => console.log("error");
ws.onclose = (event) => { console.log("close " + event.code); process.exit(0); };
const lines = require("readline").createInterface({ input: process.stdin });
lines.on("line", (line) => { if (line === "close") ws.close(); else ws.send(line); });
"""


class WsClient:
    """Node's built-in WebSocket client, driven line by line."""

    def __init__(self, sim, path, script_dir):
        script = os.path.join(script_dir, "ws_client.js")
        with open(script, "w") as f:
            f.write(NODE_CLIENT)
        self.process = subprocess.Popen(
            ["node", "--experimental-websocket", "--no-warnings", script, "ws://127.0.0.1:%d%s" % (sim.http_port, path)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        expect(self.next_line() == "open", "WebSocket did not open")

    def next_line(self):
        line = self.process.stdout.readline().strip()
        return line

    def send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def expect_closed(self):
        line = self.next_line()
        expect(line.startswith("close"), "expected the connection to close, got %r" % line)
        self.process.wait(WAIT)

    def close(self):
        self.send("close")
        self.expect_closed()


# ---------------------------------------------------------------------------------------------------------


def case_status(sim):
    deadline = time.time() + WAIT
    while True:  # the power service's first reading of the charger comes a second after start
        both = curl(sim, "GET", "/api/status")
        expect(both.status == 200, "status: %r" % both)
        if json.loads(both.body)["power"]["battery_voltage"] > 0 or time.time() > deadline:
            break
        time.sleep(0.2)
    expect(both.status == 200 and both.body.endswith("}\n"), "status: %r" % both)
    status = json.loads(both.body)
    expect(list(status) == ["system", "power", "ble"], "status parts in order: %r" % list(status))
    system = status["system"]
    expect(list(system) == ["version", "branch", "build_date", "commit_hash", "uptime"], "system: %r" % system)
    expect(re.fullmatch(r"\d\dd \d\dh \d\dm \d\ds", system["uptime"]), "uptime %r" % system["uptime"])
    expect(re.fullmatch(r"[0-9a-f]{8}(-dirty)?", system["commit_hash"]), "commit %r" % system["commit_hash"])
    power = status["power"]
    expect(list(power) == ["state", "battery_charge", "battery_voltage", "battery_current", "usb_voltage"],
           "power: %r" % power)
    expect(power["state"] == "discharging", "no USB power: discharging, got %r" % power["state"])
    expect(3700 <= power["battery_voltage"] <= 3900, "battery near the simulator's 3800 mV: %r" % power)
    expect(0 <= power["battery_charge"] <= 100 and power["usb_voltage"] == 0, "power figures %r" % power)
    expect(status["ble"] == {"state": "not implemented"}, "ble %r" % status["ble"])
    for part in ("system", "power", "ble"):
        alone = curl(sim, "GET", "/api/status/" + part)
        expect(alone.status == 200 and alone.body.endswith("}\n"), "%s: %r" % (part, alone))
        expect(set(json.loads(alone.body)) == set(status[part]), "%s alone: %r" % (part, alone))
    # A GET that no API route takes ends at the static files: not found.
    expect(curl(sim, "GET", "/api/status/other").status == 404, "unknown part")
    expect_reply(curl(sim, "POST", "/api/status"), 400, error("Bad Request"), "POST status")


def case_name(sim):
    expect_reply(curl(sim, "GET", "/api/name"), 200, '{"name":"VORN Bar"}\n', "default name")
    refused = [
        ("", "Bad Request"),
        ("{", "Bad Request"),
        ('{"name":5}', "Bad Request"),
        ('{"other":"x"}', "Bad Request"),
        ('["name"]', "Bad Request"),
        ('{"name":""}', "Name is empty"),
        ('{"name":"%s"}' % ("a" * 21), "Name exceeds 20 characters"),
        ('{"name":"Desk#4"}', "Disallowed character: #"),
        ('{"name":"Desk\\"4"}', 'Disallowed character: \\"'),
        ('{"name":"   "}', "Name can't consist of only spaces"),
    ]
    for body, message in refused:
        reply = curl(sim, "POST", "/api/name", body, ["Content-Type: application/json"])
        expect_reply(reply, 400, error(message), "POST name %r" % body)
        json.loads(reply.body)  # every error body stays valid JSON
    expect_reply(curl(sim, "GET", "/api/name"), 200, '{"name":"VORN Bar"}\n', "name kept after refusals")

    expect_reply(curl(sim, "POST", "/api/name", '{"name":"Desk 4 (Anna)"}'), 200, OK, "POST name")
    expect_reply(curl(sim, "GET", "/api/name"), 200, '{"name":"Desk 4 (Anna)"}\n', "name read back")
    sim.wait_console(b"New name: Desk 4 (Anna)")
    with open(os.path.join(sim.state, "card", "ext", "apps_data", "settings", "name.txt"), "rb") as f:
        expect(f.read() == b"Desk 4 (Anna)", "name file")
    for method in ("PUT", "DELETE"):
        expect_reply(curl(sim, method, "/api/name"), 405, error("Method Not Allowed"), method + " name")
    expect(curl(sim, "GET", "/api/name/x").status == 404, "GET name sub-path")
    expect_reply(curl(sim, "POST", "/api/name/x", '{"name":"x"}'), 400, error("Bad Request"), "name sub-path")


def heap_figures(shell):
    """The shell's "free": free and minimum free heap bytes."""
    shell.sock.sendall(b"free\r")
    text = shell.read_until(PROMPT).decode(errors="replace")
    free = re.search(r"Free heap size: (\d+)", text)
    minimum = re.search(r"Minimum heap size: (\d+)", text)
    expect(free and minimum, "free: %r" % text)
    return int(free.group(1)), int(minimum.group(1))


def settled_free_heap(shell):
    """The free heap once services that finish their start-up after the start-up line have done so: two
    readings half a second apart within 4 KiB (the application in front animates and allocates as it plays)."""
    free, _ = heap_figures(shell)
    deadline = time.time() + WAIT
    while time.time() < deadline:
        time.sleep(0.5)
        again, _ = heap_figures(shell)
        if abs(again - free) < 4 * 1024:
            return again
        free = again
    raise Failure("the free heap never settles")


def case_json_heap(sim):
    """A JSON body whose tree would need more than the device's heap is refused, and the device runs on."""
    shell = Shell(sim.shell_port)
    free_before = settled_free_heap(shell)
    # Two bytes of body per tree node of the JSON library: far more than the whole heap.
    body = '{"name":"Big","x":[0' + ",0" * (60 * 1024) + "]}"
    expect_reply(curl(sim, "POST", "/api/name", body, ["Content-Type: application/json"]), 413,
                 error("Payload Too Large"), "POST a body larger than the heap")
    expect_reply(curl(sim, "GET", "/api/name"), 200, '{"name":"VORN Bar"}\n', "name kept")
    expect(curl(sim, "GET", "/api/version").status == 200, "the server answers on")
    free_after, minimum = heap_figures(shell)
    expect(b"[CRASH]" not in sim.console_text(), "the device crashed")
    # The parse gave back what it took, and never ate into what the rest of the device needs.
    expect(abs(free_after - free_before) < 16 * 1024, "heap %d before, %d after" % (free_before, free_after))
    expect(minimum > 64 * 1024, "the heap went down to %d bytes" % minimum)
    sim.wait_console(b"[JsonHeap] \x1b[0mRefused")
    shell.close()


SOUND = struct.pack("<%dh" % 22050, *([3000, -3000] * 11025))  # half a second


def prepare_sound(state):
    folder = os.path.join(state, "card", "ext", "assets", "app")
    os.makedirs(folder)
    with open(os.path.join(folder, "beep.snd"), "wb") as f:
        f.write(SOUND)
    os.makedirs(os.path.join(state, "card", "ext", "assets", "app", "sub"))
    with open(os.path.join(folder, "sub", "tone.snd"), "wb") as f:
        f.write(SOUND)


def wav_size(sim):
    path = os.path.join(sim.state, "audio.wav")
    return os.path.getsize(path) if os.path.exists(path) else 0


def case_audio(sim):
    before = wav_size(sim)
    expect_reply(curl(sim, "POST", "/api/audio/play?app_id=app&path=beep.snd"), 200, OK, "play")
    deadline = time.time() + WAIT
    while wav_size(sim) < before + len(SOUND):
        expect(time.time() < deadline, "the sound never reached the speaker")
        time.sleep(0.05)
    expect_reply(curl(sim, "POST", "/api/audio/play?app_id=app&path=sub/tone.snd"), 200, OK, "play in a folder")
    expect_reply(curl(sim, "DELETE", "/api/audio/play"), 200, OK, "stop")
    bad_play = [
        "",
        "?app_id=app",
        "?path=beep.snd",
        "?app_id=app&path=missing.snd",
        "?app_id=..&path=app/beep.snd",
        "?app_id=.&path=app/beep.snd",
        "?app_id=app/sub&path=tone.snd",
        "?app_id=&path=beep.snd",
        "?app_id=app&path=../app/beep.snd",
        "?app_id=app&path=sub/../beep.snd",
        "?app_id=app&path=%2e%2e/app/beep.snd",
        "?app_id=app&path=",
        "?app_id=app&path=" + "a" * 32,
        "?app_id=" + "a" * 32 + "&path=beep.snd",
    ]
    for query in bad_play:
        expect_reply(curl(sim, "POST", "/api/audio/play" + query), 400, error("Bad Request"), "play " + query)

    for percent in (53, 0, 100, 7):
        expect_reply(curl(sim, "POST", "/api/audio/volume?volume=%d" % percent), 200, OK, "volume %d" % percent)
        expect_reply(curl(sim, "GET", "/api/audio/volume"), 200, '{"volume":%d}\n' % percent,
                     "volume %d read back" % percent)
    for value in ("101", "-1", "abc", "", "5x", "10000", "1e2"):
        expect_reply(curl(sim, "POST", "/api/audio/volume?volume=" + value), 400, error("Bad Request"),
                     "volume " + value)
    expect_reply(curl(sim, "POST", "/api/audio/volume"), 400, error("Bad Request"), "volume missing")
    expect_reply(curl(sim, "GET", "/api/audio/volume"), 200, '{"volume":7}\n', "volume kept after refusals")
    expect(curl(sim, "GET", "/api/audio/play").status == 404, "GET play")
    expect_reply(curl(sim, "POST", "/api/audio/volumes?volume=5"), 400, error("Bad Request"), "volume sub-path")


def case_input_post(sim):
    shell = Shell(sim.shell_port)
    shell.start_dump()
    words = [
        ("s", "Start"),  # the first word beginning with "s"
        ("se", "Settings"),
        ("up", "Down"),  # crossed
        ("d", "Up"),
        ("o", "Ok"),
        ("of", "Off"),
        ("back", "Back"),
        ("v", "Vorn"),
        ("c", "Custom"),
        ("apps", "Apps"),
        ("settings", "Settings"),
    ]
    for word, key in words:
        expect_reply(curl(sim, "POST", "/api/input?key=" + word), 200, OK, "key " + word)
        shell.expect_events([key + " Press", key + " Release"])
    for query in ("", "?key=", "?key=x", "?key=startx", "?key=settingsx", "?key=S"):
        expect_reply(curl(sim, "POST", "/api/input" + query), 400, error("Bad Request"), "input " + query)
    expect_reply(curl(sim, "GET", "/api/input"), 405, error("Method Not Allowed"), "GET without upgrade")
    expect_reply(curl(sim, "PUT", "/api/input?key=s"), 405, error("Method Not Allowed"), "PUT input")
    expect_reply(curl(sim, "POST", "/api/input/x?key=s"), 400, error("Bad Request"), "input sub-path")
    # None of the refused requests reached the input service.
    curl(sim, "POST", "/api/input?key=ok")
    shell.expect_events(["Ok Press"])
    shell.close()


def case_input_ws(sim):
    shell = Shell(sim.shell_port)
    shell.start_dump()
    ws = WsClient(sim, "/api/input", sim.state)
    ws.send('{"ok":1}')
    shell.expect_events(["Ok Press"])
    ws.send('{"ok":1}')  # already down: nothing
    ws.send('{"ok":0,"up":1}')
    shell.expect_events(["Ok Release", "Down Press"], ordered=False)  # "up" drives the crossed key
    ws.send('{"up":0,"back":2,"start":"1","vorn":true}')  # values other than 0 and 1 are ignored
    shell.expect_events(["Down Release"])

    # A second connection shares the table: it may let go of a key the first one holds.
    other = WsClient(sim, "/api/input", sim.state)
    ws.send('{"apps":1}')
    shell.expect_events(["Apps Press"])
    other.send('{"apps":0}')
    shell.expect_events(["Apps Release"])
    other.close()
    sim.wait_console(b"WS close")

    # Keys still held when the connection ends go up.
    ws.send('{"start":1,"custom":1}')
    shell.expect_events(["Start Press", "Custom Press"], ordered=False)
    ws.close()
    shell.expect_events(["Start Release", "Custom Release"], ordered=False)
    expect(sim.console_text().count(b"WS close") == 2, "one \"WS close\" per connection")

    # A message that is not JSON ends the connection, and its held key goes up.
    bad = WsClient(sim, "/api/input", sim.state)
    bad.send('{"settings":1}')
    shell.expect_events(["Settings Press"])
    bad.send("not json")
    bad.expect_closed()
    shell.expect_events(["Settings Release"])
    shell.close()


CASES = {
    "status": (case_status, None),
    "name": (case_name, None),
    "json_heap": (case_json_heap, None),
    "audio": (case_audio, prepare_sound),
    "input_post": (case_input_post, None),
    "input_ws": (case_input_ws, None),
}


def main():
    binary, case = sys.argv[1], sys.argv[2]
    run, prepare = CASES[case]
    state = tempfile.mkdtemp()
    sim = None
    try:
        sim = Sim(binary, state, prepare)
        run(sim)
    except (Failure, OSError, ValueError, subprocess.TimeoutExpired) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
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
