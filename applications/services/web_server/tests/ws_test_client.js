// SPDX-License-Identifier: Apache-2.0
// WebSocket client for the /ws_test endpoint (Node 20, --experimental-websocket).
// Usage: node --experimental-websocket ws_test_client.js <url> <ticks> <text>
// Waits for <ticks> "Tick" frames, sends <text>, waits for its echo, and prints every frame received, one
// per line, then "closed". Ticks beyond the wanted ones are not printed: the device's clock goes on while
// the text and its echo travel, so one more tick may come first. Exit status 0 when all of it happened, 1 on an error or after 30 s.
const [url, ticksText, text] = process.argv.slice(2);
const wanted = Number(ticksText);
let ticks = 0;
let echoed = false;
const timer = setTimeout(() => { console.log('timeout'); process.exit(1); }, 30000);
const ws = new WebSocket(url);
ws.onerror = () => { console.log('error'); process.exit(1); };
ws.onmessage = (event) => {
    if (event.data === 'Tick') {
        ticks += 1;
        if (ticks <= wanted) {
            console.log(event.data);
        }
        if (ticks === wanted) {
            ws.send(text);
        }
    } else {
        console.log(event.data);
        if (event.data === text) {
            echoed = true;
            ws.close();
        }
    }
};
ws.onclose = () => {
    console.log('closed');
    clearTimeout(timer);
    // No process.exit() here: it would drop what stdout has not yet written to a pipe (a long echo).
    process.exitCode = echoed && ticks >= wanted ? 0 : 1;
};
