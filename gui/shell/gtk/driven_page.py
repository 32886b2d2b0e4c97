"""What the WebDriver tests of the desktop program share: a session that
starts the program and waits for its page and bridge, a check that ends the
test with its reason, and a wait for a script's answer."""

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options


def check(condition, what):
    if not condition:
        raise SystemExit("FAIL: " + what)


def wait_for(driver, script, what, *args, timeout=20):
    """The script's first truthy answer within `timeout` seconds."""
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: d.execute_script(script, *args))
    except WebDriverException as e:
        raise SystemExit(f"FAIL: {what} ({e.msg})")


def open_session(program, driver_url, script_timeout=20):
    """Starts `program` through the driver and waits for its page's bridge."""
    options = Options()
    options.binary_location = program
    options.set_capability("browserName", "tidewharf_gui")
    driver = webdriver.Remote(command_executor=driver_url, options=options)
    driver.set_script_timeout(script_timeout)
    wait_for(driver, "return document.readyState === 'complete' && !!window.__TIDEWHARF__", "the page and its bridge")
    return driver
