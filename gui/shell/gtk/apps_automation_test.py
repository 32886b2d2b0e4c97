"""Installs an app from a stored stack template through the test page of
the main window, finds its row and its running project, then uninstalls it
and sees both gone.

Usage: apps_automation_test.py <program> <driver URL> <data folder> <engine socket>
"""

import json
import os
import sqlite3
import subprocess
import sys

from driven_page import answer, check, invoke, invoke_on_channel, open_session

program, driver_url, data, sock = sys.argv[1:5]
project = f"twpage{os.getpid()}"
image = "tidewharf-test:latest"
compose = (f"services:\n  app:\n    image: {image}\n"
           "    command: [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n")


def project_containers():
    out = subprocess.run(["docker", "-H", f"unix://{sock}", "ps", "-aq", "--filter",
                          f"label=com.docker.compose.project={project}"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def app_rows():
    db = sqlite3.connect(os.path.join(data, "tidewharf.db"))
    try:
        return db.execute("SELECT id, status FROM installed_apps WHERE project_name = ?", (project,)).fetchall()
    finally:
        db.close()


driver = open_session(program, driver_url, script_timeout=120)
try:
    connected = invoke_on_channel(driver, "socket_forward", {"client": {"type": "local", "data": {"socketPath": sock}}},
                                  "onEvent", "__connect")
    check(connected == {"ok": None}, f"socket_forward answered {connected}")
    host = answer(driver, "get_current_host_id")
    # A source, a stack template and the host's data root, as a sync and
    # the settings would have stored them.
    db = sqlite3.connect(os.path.join(data, "tidewharf.db"))
    db.execute("INSERT INTO template_sources (id, name, kind, url, format) "
               "VALUES ('page-src', 'Page', 'external', 'https://example.invalid/t.json', 'portainer-v2')")
    db.execute("INSERT INTO source_templates (id, source_id, external_id, kind, name, config_json, compose_content, "
               "raw_json, content_hash) VALUES ('page-stack', 'page-src', 'stack', 'stack', 'Stack', ?, ?, '{}', 'h')",
               (json.dumps({"kind": "stack", "network": {"mode": "bridge"}}), compose))
    db.execute("INSERT INTO host_app_settings (host_id, apps_data_root, data_root_confirmed_at) "
               "VALUES (?, ?, CURRENT_TIMESTAMP)", (host, os.path.join(data, "appdata")))
    db.commit()
    db.close()

    config = {"env": {}, "bindPaths": {}, "ports": {}, "networkMode": "managed"}
    outcome = answer(driver, "deploy_app_from_template", {"input": {
        "sourceTemplateId": "page-stack", "hostId": host, "projectName": project, "config": config}})
    check(outcome["kind"] == "deployed" and outcome["app"]["status"] == "active", f"the deployment {outcome}")
    app_id = outcome["app"]["id"]
    check(app_rows() == [(app_id, "active")], f"the stored row {app_rows()}")
    check(len(project_containers()) == 1, f"the project's containers {project_containers()}")

    again = invoke(driver, "deploy_app_from_template", {"input": {
        "sourceTemplateId": "page-stack", "hostId": host, "projectName": project, "config": config}})
    check(again.get("err", {}).get("message") == f"project name '{project}' already exists on this host",
          f"a second deployment answered {again}")
    broken = invoke(driver, "uninstall_app", {"input": 7})
    check("err" in broken, f"a broken argument was accepted: {broken}")

    removed = answer(driver, "uninstall_app", {"input": {"id": app_id, "deleteVolumeIds": []}})
    check(removed == {"volumeDeleteErrors": []}, f"the uninstall {removed}")
    check(app_rows() == [], f"the row stayed {app_rows()}")
    check(project_containers() == [], f"the project stayed {project_containers()}")
finally:
    driver.quit()
