#pragma once

// The small cluster most Kubernetes tests start from.

namespace tidewharf::testing::kube_api {

// A namespace "shop" with a running pod "cart" (label app=cart, on
// node-1) and a deployment "cart" selecting it.
inline constexpr const char* kShopSeed = R"(apiVersion: v1
kind: Namespace
metadata: {name: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: cart, namespace: shop, labels: {app: cart}}
spec:
  nodeName: node-1
  containers: [{name: main, image: busybox}]
status: {phase: Running}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: cart, namespace: shop}
spec:
  replicas: 1
  selector: {matchLabels: {app: cart}}
  template:
    metadata: {labels: {app: cart}, annotations: {keep: me}}
    spec: {containers: [{name: main, image: busybox}]}
)";

}  // namespace tidewharf::testing::kube_api
