"""Makes a Local Domain for a container of the test engine from the desktop
program's test page, fetches the container's page through the proxy, reads
the service status, deletes the domain and sees the proxy stop.

Usage: local_domain_test.py <program> <driver URL> <container> <proxy port>
"""

import http.client
import sys

from driven_page import answer, check, open_session

program, driver_url, container, proxy_port = sys.argv[1:5]


def fetch(host):
    connection = http.client.HTTPConnection("127.0.0.1", int(proxy_port), timeout=10)
    try:
        connection.request("GET", "/", headers={"Host": host})
        response = connection.getresponse()
        return response.status, response.read().decode()
    except OSError as e:
        return None, str(e)
    finally:
        connection.close()


driver = open_session(program, driver_url)
try:
    driver.set_script_timeout(30)
    check(answer(driver, "list_local_domains") == [], "a fresh data folder lists no Local Domain")
    created = answer(driver, "create_local_domain", {"hostId": "LOCALHOST", "containerName": container,
                                                      "subdomain": "Web", "containerPort": 80, "protocol": "tcp"})
    check(created["domain"] == "web.tidewharf.localhost" and created["targetState"] == "ready", f"created {created}")
    check(fetch("web.tidewharf.localhost") == (200, "hello\n"), "the container's page through the proxy")
    status = answer(driver, "local_domain_service_get_status")
    check(status == {"setup": "notRequired", "runtime": "listening", "actions": [], "hasRecords": True,
                     "port": int(proxy_port)}, f"status {status}")
    check(answer(driver, "delete_local_domain", {"id": created["id"]}) is None, "delete answers null")
    check(answer(driver, "list_local_domains") == [], "the list after the delete")
    check(fetch("web.tidewharf.localhost")[0] is None, "the proxy stopped with its last record")
finally:
    driver.quit()
