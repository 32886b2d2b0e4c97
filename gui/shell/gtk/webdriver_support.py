"""What the WebDriver checks of the desktop program share: the driven
program's session and calls through the page's bridge."""

from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait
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


def open_program(program, driver_url):
    """A session of the program through the driver, its page and bridge loaded."""
    options = Options()
    options.binary_location = program
    options.set_capability("browserName", "tidewharf_gui")
    driver = webdriver.Remote(command_executor=driver_url, options=options)
    driver.set_script_timeout(20)
    WebDriverWait(driver, 20, poll_frequency=0.05).until(
        lambda d: d.execute_script("return document.readyState === 'complete' && !!window.__TIDEWHARF__"))
    return driver
