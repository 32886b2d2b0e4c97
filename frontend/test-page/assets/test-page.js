// The test page of the desktop program: invokes any command through the
// page's bridge and logs each answer, each channel message and each event
// it listens to, one line per entry, so people and WebDriver tests can read
// what happened.

const bridge = window.__TIDEWHARF__;
const log = document.getElementById("log");

function entry(kind, text) {
  const item = document.createElement("li");
  item.className = kind;
  item.dataset.kind = kind;
  item.textContent = `${kind}: ${text}`;
  log.appendChild(item);
  // The same line on the console, which a test run of the program writes
  // to its standard output.
  console.info(item.textContent);
  return item;
}

function show(value) {
  return typeof value === "string" ? value : JSON.stringify(value);
}

function parseArgs(text) {
  const trimmed = text.trim();
  return trimmed === "" ? {} : JSON.parse(trimmed);
}

// `channelKey` names the argument a command reads its channel from
// ("channel" for the streaming commands, "onEvent" for the plug-ins'
// watches); empty passes none.
async function invoke(command, args, channelKey) {
  if (channelKey) {
    const channel = new bridge.Channel();
    channel.onmessage = (message) => entry("channel", `${command} ${show(message)}`);
    args = { ...args, [channelKey]: channel };
  }
  try {
    const answer = await bridge.invoke(command, args);
    entry("result", `${command} ${show(answer)}`);
  } catch (error) {
    entry("error", `${command} ${show(error)}`);
  }
}

async function listen(event) {
  try {
    await bridge.listen(event, (received) => entry("event", `${event} ${show(received.payload)}`));
    entry("listening", event);
  } catch (error) {
    entry("error", `listen ${event} ${show(error)}`);
  }
}

const params = new URLSearchParams(window.location.search);
document.getElementById("window-label").textContent =
  params.get("spotlight") === "true" ? "Command palette window" : "Main window";

if (!bridge) {
  entry("error", "the page's bridge (window.__TIDEWHARF__) is missing");
} else {
  document.getElementById("invoke-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const command = document.getElementById("command").value.trim();
    let args;
    try {
      args = parseArgs(document.getElementById("args").value);
    } catch (error) {
      entry("error", `arguments are not JSON: ${error.message}`);
      return;
    }
    invoke(command, args, document.getElementById("channel-key").value);
  });
  document.getElementById("listen-form").addEventListener("submit", (e) => {
    e.preventDefault();
    listen(document.getElementById("event").value.trim());
  });
  entry("ready", window.location.pathname);
}

document.getElementById("clear").addEventListener("click", () => log.replaceChildren());
