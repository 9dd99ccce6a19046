"""Checks the shape of the DaemonSet in nodestamp.yaml: what it promises the nodes it runs on.

Every node once, on the host's network, with the host's /etc/machine-id read-only at its path; the
fingerprint printed as the compact text of the image's entry point; every container without any
capability or privilege, with a read-only root and the runtime's default seccomp profile; the
waiting container without root.

    python3 manifest_test.py MANIFEST VERSION
"""

import sys
import unittest

import yaml

MANIFEST = VERSION = None


def pod_spec():
    with open(MANIFEST, encoding="utf-8") as manifest:
        documents = list(yaml.safe_load_all(manifest))
    assert len(documents) == 1, f"{len(documents)} documents"
    return documents[0], documents[0]["spec"]["template"]["spec"]


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.daemon_set, self.pod = pod_spec()
        self.init = self.pod["initContainers"]
        self.containers = self.pod["containers"]

    def test_a_daemon_set_on_every_node(self):
        self.assertEqual(self.daemon_set["apiVersion"], "apps/v1")
        self.assertEqual(self.daemon_set["kind"], "DaemonSet")
        labels = self.daemon_set["spec"]["template"]["metadata"]["labels"]
        for key, value in self.daemon_set["spec"]["selector"]["matchLabels"].items():
            self.assertEqual(labels.get(key), value, key)
        self.assertIn({"operator": "Exists"}, self.pod["tolerations"])

    def test_the_host_identity_at_its_paths(self):
        self.assertIs(self.pod["hostNetwork"], True)
        for field in ("hostPID", "hostIPC"):
            self.assertNotIn(field, self.pod)
        volumes = {volume["name"]: volume for volume in self.pod["volumes"]}
        self.assertEqual(
            volumes, {"machine-id": {"name": "machine-id",
                                     "hostPath": {"path": "/etc/machine-id", "type": "File"}}})
        (nodestamp,) = self.init
        self.assertEqual(nodestamp["volumeMounts"], [
            {"name": "machine-id", "mountPath": "/etc/machine-id", "readOnly": True}])
        self.assertNotIn("volumeMounts", self.containers[0])

    def test_nodestamp_prints_the_compact_text_once_then_the_pod_waits(self):
        (nodestamp,) = self.init
        (wait,) = self.containers
        for container in (nodestamp, wait):
            self.assertEqual(container["image"], f"localhost/nodestamp:{VERSION}", container["name"])
        # The image's entry point without arguments: one compact text, what the inventory takes.
        self.assertNotIn("command", nodestamp)
        self.assertNotIn("args", nodestamp)
        self.assertEqual(nodestamp["env"], [{"name": "NODE_NAME", "valueFrom": {
            "fieldRef": {"fieldPath": "spec.nodeName"}}}])
        self.assertEqual(wait["command"], ["/usr/bin/nodestamp-inspect", "decode", "/dev/ptmx"])
        self.assertNotIn("args", wait)
        self.assertIs(self.pod["shareProcessNamespace"], True)

    def test_every_container_is_confined(self):
        self.assertEqual(self.pod["securityContext"], {"seccompProfile": {"type": "RuntimeDefault"}})
        self.assertIs(self.pod["automountServiceAccountToken"], False)
        for container in self.init + self.containers:
            with self.subTest(container=container["name"]):
                context = container["securityContext"]
                self.assertIs(context["readOnlyRootFilesystem"], True)
                self.assertIs(context["allowPrivilegeEscalation"], False)
                self.assertIs(context["privileged"], False)
                self.assertEqual(context["capabilities"], {"drop": ["ALL"]})
                self.assertEqual(context["seccompProfile"], {"type": "RuntimeDefault"})
                self.assertIn("limits", container["resources"])
        self.assertEqual(self.init[0]["securityContext"]["runAsUser"], 0)
        wait = self.containers[0]["securityContext"]
        self.assertIs(wait["runAsNonRoot"], True)
        self.assertNotEqual(wait["runAsUser"], 0)


if __name__ == "__main__":
    MANIFEST, VERSION = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
