"""Drives the Kubernetes change commands from the program's page: connects
the stand-in's cluster, scales its deployment to 4 (the shell script then
reads the count with kubectl) and asks to delete "kube-system", which the
program refuses before any request.

Usage: k8s_changes_test.py <program> <driver URL> <kubeconfig>
"""

import sys

from driven_page import answer, check, invoke, open_session

program, driver_url, kubeconfig = sys.argv[1:4]

driver = open_session(program, driver_url)
try:
    check(answer(driver, "k8s_connect_cluster", {"clusterId": "shop", "path": kubeconfig}) is None, "connect")
    scaled = answer(driver, "k8s_scale_deployment", {"clusterId": "shop", "namespace": "shop", "name": "web",
                                                     "replicas": 4})
    check(scaled is None, f"k8s_scale_deployment answered {scaled}")
    refused = invoke(driver, "k8s_delete_namespace", {"clusterId": "shop", "name": "kube-system"})
    check(refused.get("err") == {"type": "Other", "message": "Namespace kube-system is protected and cannot be deleted"},
          f"k8s_delete_namespace answered {refused}")
    # Any arguments: an error, never a crash.
    wrong = invoke(driver, "k8s_drain_node", {"clusterId": "shop", "name": 5, "options": []})
    check("err" in wrong, f"k8s_drain_node with wrong arguments answered {wrong}")
finally:
    driver.quit()
print("driven checks passed")
