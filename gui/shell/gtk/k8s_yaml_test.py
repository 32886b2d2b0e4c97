"""Drives the desktop program's main window through WebKit's WebDriver over
a cluster connected from a kubeconfig: a ConfigMap exported as YAML,
edited, previewed by a dry run (nothing stored), then applied and exported
again.

Usage: k8s_yaml_test.py <program> <driver URL> <kubeconfig>
"""

import sys

from driven_page import answer, check, invoke, open_session

program, driver_url, kubeconfig = sys.argv[1:4]

driver = open_session(program, driver_url)
try:
    check(answer(driver, "k8s_connect_cluster", {"clusterId": "lab", "path": kubeconfig}) is None, "connect")
    target = {"clusterId": "lab", "resourceType": "configmaps", "apiVersion": "v1", "namespace": "shop",
              "name": "settings"}
    exported = answer(driver, "k8s_get_resource_yaml", target)
    check(isinstance(exported, str) and "color: blue" in exported, f"export: {exported!r}")
    check("resourceVersion" not in exported and "managedFields" not in exported, f"server fields left: {exported!r}")
    check("count: \"3\"" in exported, f"a numeric text is not quoted: {exported!r}")

    edited = exported.replace("color: blue", "color: green")
    preview = answer(driver, "k8s_dry_run_yaml", {"clusterId": "lab", "yamlContent": edited})
    check(sorted(preview) == ["currentYaml", "dryrunYaml", "isNewResource"], f"dry run keys {list(preview)}")
    check(preview["isNewResource"] is False and "color: blue" in preview["currentYaml"], f"dry run {preview}")
    check("color: green" in preview["dryrunYaml"], f"dry run {preview}")
    check("color: blue" in answer(driver, "k8s_get_resource_yaml", target), "the dry run stored the change")

    applied = answer(driver, "k8s_apply_resource_yaml", {"clusterId": "lab", "yamlContent": edited})
    check(applied["success"] is True and applied["conflict"] is False, f"apply {applied}")
    check(applied["message"] == "Applied successfully" and applied["resourceVersion"], f"apply {applied}")
    check("color: green" in answer(driver, "k8s_get_resource_yaml", target), "the apply was not stored")

    refused = invoke(driver, "k8s_dry_run_yaml", {"clusterId": "lab", "yamlContent": "a: 1\n---\nb: 2\n"})
    check(refused.get("err", {}).get("type") == "Error", f"two documents: {refused}")
finally:
    driver.quit()
print("k8s yaml checks passed")
