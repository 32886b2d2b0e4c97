"""What the WebDriver tests of the main window share: a session on the
program, and calls of the page's bridge that answer {"ok": ...} or
{"err": ...}."""

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

# Calls the bridge and gives back {"ok": answer} or {"err": rejection}.
INVOKE = """
const [cmd, args, done] = arguments;
window.__TIDEWHARF__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));
"""


def check(condition, what):
    if not condition:
        raise SystemExit("FAIL: " + what)


def invoke(driver, cmd, args=None):
    return driver.execute_async_script(INVOKE, cmd, args or {})


def answer(driver, cmd, args=None):
    result = invoke(driver, cmd, args)
    check("ok" in result, f"{cmd} was refused: {result}")
    return result["ok"]


def open_driver(program, driver_url):
    options = Options()
    options.binary_location = program
    options.set_capability("browserName", "tidewharf_gui")
    return webdriver.Remote(command_executor=driver_url, options=options)
