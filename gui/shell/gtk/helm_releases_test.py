"""Imports the Kubernetes API stand-in's kubeconfig from the desktop
program's test page and lists the helm releases stored in that cluster.

Usage: helm_releases_test.py <program> <driver URL> <kubeconfig>
"""

import sys

from driven_page import answer, check, open_session

program, driver_url, kubeconfig = sys.argv[1:4]

driver = open_session(program, driver_url)
try:
    driver.set_script_timeout(30)
    row = answer(driver, "k8s_import_kubeconfig", {"path": kubeconfig, "context": "standin"})
    check(row["status"] == "running", f"imported {row}")
    releases = answer(driver, "k8s_helm_list_releases", {"clusterId": row["id"]})
    summary = [(r["name"], r["namespace"], r["revision"], r["status"], r["chart"]) for r in releases]
    check(summary == [("api", "default", 1, "failed", "web-1.2.3"), ("web", "default", 2, "deployed", "web-1.2.3")],
          f"the releases {summary}")
    values = answer(driver, "k8s_helm_get_release_values", {"clusterId": row["id"], "namespace": "default",
                                                             "name": "web"})
    check(values == "{}\n", f"the values {values!r}")
finally:
    driver.quit()
