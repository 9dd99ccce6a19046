#!/bin/sh
# Runs the nodestamp image under a real container runtime, rootful podman with Debian's runc, and
# checks what the README ("Containers and Kubernetes") says of it:
#
#  0. the image holds the two programs, the licence and the bill of materials, nothing else, with
#     nodestamp as its entry point and the OCI labels;
#  1. the recipe (the host's /etc/machine-id read-only at its path, the host's network namespace,
#     root without any capability, no new privileges, the runtime's default seccomp profile, a
#     read-only root) gives the host's own fingerprint, taken by the same binary outside: the same
#     machine, every signal the host has "same" except the system disk ("vanished": a container's
#     root is an overlay). Where this machine lacks the DMI files or a TPM key, fixture files stand
#     in at their paths, for the host and the container alike (in a private mount namespace), so
#     that each signal's way into the container is exercised;
#  2. without the mounts, the container has no machine identifier and its own network card: the
#     verdicts say so, and nothing of it passes for the host's;
#  3. under seccomp profiles that refuse nodestamp's own confinement calls (Landlock's; then prctl,
#     seccomp and Landlock's), the output is the same;
#  4. two containers of one image with a baked /etc/machine-id: `clones` groups them by that
#     identifier, and with --shared-limit=1 reports it as one identifier shared over many names;
#  5. the pod of deploy/kubernetes/nodestamp.yaml under `podman kube play`: the init container
#     prints the host's fingerprint, the other one keeps waiting, with the manifest's confinement.
#
# Builds the image of this host's architecture with scripts/image.sh unless an OCI archive is
# given. Needs root; installs podman and what it needs when missing. Where podman cannot run a
# container at all it says so and skips, except under CI, where that is a failure. Prints how
# long it took.
#
#   scripts/container-test.sh [IMAGE.oci.tar]
set -eu

# Inside a private mount namespace (step 1 below runs this script so): /sys/class becomes a copy of itself whose
# entries are the real ones bound in, except the DMI and TPM directories the machine lacks, which
# are fixture files; then the host's fingerprint is taken, and the container's with /sys/class
# bound in.
if [ "${1:-}" = --in-fixture-namespace ]; then
  work=$2 fixtures=$3
  shift 3
  mkdir "$work/class.real"
  mount --bind /sys/class "$work/class.real"
  mount -t tmpfs -o mode=0755 nodestamp-fixtures /sys/class
  for entry in "$work"/class.real/*; do
    name=${entry##*/}
    case " $fixtures " in *" $name "*) continue ;; esac
    mkdir "/sys/class/$name"
    mount --bind "$entry" "/sys/class/$name"
  done
  case " $fixtures " in
    *" dmi "*)
      mkdir -p /sys/class/dmi/id
      echo 0e6f3a52-7c1d-4f0b-9a58-2d5b8c7e4f10 >/sys/class/dmi/id/product_uuid
      echo BSN-FIXTURE-0001 >/sys/class/dmi/id/board_serial
      echo CSN-FIXTURE-0001 >/sys/class/dmi/id/chassis_serial
      echo PSN-FIXTURE-0001 >/sys/class/dmi/id/product_serial
      chmod 0400 /sys/class/dmi/id/*
      ;;
  esac
  case " $fixtures " in
    *" tpm "*)
      mkdir -p /sys/class/tpm/tpm0
      printf 'fixture endorsement key' >/sys/class/tpm/tpm0/ek_pub
      chmod 0400 /sys/class/tpm/tpm0/ek_pub
      ;;
  esac
  "$work/bin/nodestamp" >"$work/host-fixtures.txt"
  "$@" -v /sys/class:/sys/class:ro "$image" >"$work/recipe.txt"
  exit 0
fi

cd "$(dirname "$0")/.."
start=$(date +%s)
passed=0
failed=0

skip() {
  if [ -n "${CI:-}" ]; then
    echo "container-test: $1, which CI needs" >&2
    exit 1
  fi
  echo "container-test: skipped: $1"
  exit 0
}

pass() {
  passed=$((passed + 1))
  echo "PASS: $1"
}

fail() {
  failed=$((failed + 1))
  echo "FAIL: $1" >&2
}

[ "$(id -u)" -eq 0 ] || skip "rootful podman needs root"
sh scripts/bootstrap.sh podman buildah runc containernetworking-plugins catatonit python3-yaml
arch=$(dpkg --print-architecture)
archive=${1:-}
if [ -z "$archive" ]; then
  sh scripts/image.sh "$arch"
  case $arch in
    arm64) archive=$(echo build-aarch64-release/packages/nodestamp-*-arm64.oci.tar) ;;
    *) archive=$(echo build-release/packages/nodestamp-*-"$arch".oci.tar) ;;
  esac
fi
[ -f "$archive" ] || { echo "container-test: no image archive $archive" >&2; exit 2; }

work=$(mktemp -d)
baked=localhost/nodestamp-baked-machine-id:test
cleanup() {
  if [ -f "$work/pod.yaml" ]; then
    CONTAINERS_CONF=$work/containers.conf podman kube play --down "$work/pod.yaml" >/dev/null 2>&1 ||
      true
  fi
  podman rmi -f "$baked" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Debian's crun refuses a hybrid cgroup layout, and a machine without CAP_SYS_RESOURCE cannot
# raise the open-file and process limits to podman's defaults: runc, cgroupfs, lower limits.
run="podman run --rm --runtime runc --cgroup-manager=cgroupfs --ulimit nofile=1024:1024 --ulimit nproc=1024:1024"
recipe="--network host -v /etc/machine-id:/etc/machine-id:ro --read-only --cap-drop all --security-opt no-new-privileges"
cat >"$work/containers.conf" <<'EOF'
[containers]
default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
EOF

image=$(podman load -q -i "$archive" | sed -n 's/^Loaded image: //p')
[ -n "$image" ] || { echo "container-test: podman loaded no image from $archive" >&2; exit 1; }
echo "image $image from $archive"
# The image holds the two programs, the licence and the bill of materials in one layer, and
# nothing else, with nodestamp as its entry point and the OCI labels. The host runs the very
# programs of the image, taken from its layer.
mkdir "$work/bin"
if python3 - "$archive" "$work/bin" <<'EOF'
import io, json, os, sys, tarfile
with tarfile.open(sys.argv[1]) as archive:
    def blob(digest):
        return archive.extractfile("blobs/sha256/" + digest.split(":")[1]).read()
    index = json.loads(archive.extractfile("index.json").read())
    manifest = json.loads(blob(index["manifests"][0]["digest"]))
    config = json.loads(blob(manifest["config"]["digest"]))
    (layer_entry,) = manifest["layers"]
    with tarfile.open(fileobj=io.BytesIO(blob(layer_entry["digest"]))) as layer:
        files = sorted(member.name for member in layer.getmembers() if not member.isdir())
        for name in ("nodestamp", "nodestamp-inspect"):
            path = os.path.join(sys.argv[2], name)
            with open(path, "wb") as program:
                program.write(layer.extractfile("usr/bin/" + name).read())
            os.chmod(path, 0o755)
labels = config["config"]["Labels"]
wrong = []
want_files = ["usr/bin/nodestamp", "usr/bin/nodestamp-inspect",
              "usr/share/doc/nodestamp/LICENSE", "usr/share/doc/nodestamp/nodestamp.spdx.json"]
if files != want_files:
    wrong.append(f"files {files}")
if config["config"].get("Entrypoint") != ["/usr/bin/nodestamp"] or config["config"].get("Cmd"):
    wrong.append(f'entry point {config["config"].get("Entrypoint")} {config["config"].get("Cmd")}')
if config["config"].get("User", "") not in ("", "0", "root"):
    wrong.append(f'user {config["config"]["User"]}')
for label in ("title", "version", "revision", "created", "source", "licenses", "vendor"):
    if not labels.get("org.opencontainers.image." + label):
        wrong.append("no label org.opencontainers.image." + label)
if labels.get("org.opencontainers.image.licenses") != "Apache-2.0":
    wrong.append("licence label")
if labels.get("org.opencontainers.image.created") != config["created"].replace(".000000000", ""):
    wrong.append(f'created {config["created"]}, label {labels.get("org.opencontainers.image.created")}')
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
EOF
then
  pass "the image holds the programs, the licence and the bill of materials, with its labels"
else
  fail "the image's content"
fi
inspect=$work/bin/nodestamp-inspect

if ! $run --entrypoint /usr/bin/nodestamp-inspect "$image" --version >"$work/probe.txt" 2>&1; then
  cat "$work/probe.txt" >&2
  skip "podman cannot run a container on this machine"
fi

# Compares the host's fingerprint in $2 with the container's in $3 and checks every verdict against
# the rule $1 states for what the host has: "recipe" (each signal the host has is the same, but
# the system disk vanishes; what it lacks is absent in both) or "unmounted" (as the recipe, but the
# machine identifier vanishes, the image has none, and the network addresses are the container's
# own). Prints the comparison.
check_verdicts() {
  rc=0
  "$inspect" compare "$2" "$3" || rc=$?
  "$inspect" compare --json "$2" "$3" >"$work/compare.json" || true
  python3 - "$1" "$work/compare.json" <<'EOF'
import json, sys
rule, result = sys.argv[1], json.load(open(sys.argv[2]))
AVAILABLE = 1
wrong = []
for signal in result["signals"]:
    has = signal["old_state"] == AVAILABLE
    want = "same" if has else "absent"
    if signal["type"] == 3:
        want = "vanished" if has else "absent"
    if rule == "unmounted" and signal["type"] == 2:
        want = "vanished" if has else "absent"
    if rule == "unmounted" and signal["type"] == 4:
        want = "changed" if has else "appeared"
    if signal["verdict"] != want:
        wrong.append(f'{signal["name"]}: {signal["verdict"]}, want {want}')
if rule == "recipe" and not result["same_machine"]:
    wrong.append("not the same machine: " + result["reason"])
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
EOF
}

# 1. The recipe.
fixtures=""
[ -e /sys/class/dmi/id/product_uuid ] || fixtures="dmi"
[ -e /sys/class/tpm/tpm0/ek_pub ] || [ -e /sys/class/tpm/tpm0/device/ek_pub ] ||
  fixtures="$fixtures tpm"
"$work/bin/nodestamp" >"$work/host.txt"
if [ -n "$fixtures" ]; then
  echo "this machine lacks: $fixtures; fixture files stand in at their paths"
  # shellcheck disable=SC2086 # the options are words
  image=$image unshare --mount --propagation private sh "$0" --in-fixture-namespace "$work" \
    "$fixtures" $run $recipe
  cp "$work/host-fixtures.txt" "$work/host-recipe.txt"
else
  # shellcheck disable=SC2086
  $run $recipe "$image" >"$work/recipe.txt"
  cp "$work/host.txt" "$work/host-recipe.txt"
fi
echo "--- the host, and the container run with the recipe"
if check_verdicts recipe "$work/host-recipe.txt" "$work/recipe.txt"; then
  pass "the recipe gives the host's fingerprint, the system disk vanished"
else
  fail "the recipe's verdicts"
fi

# 2. Without the mounts: the image's nothing, the container's own network card.
# shellcheck disable=SC2086
$run --read-only --cap-drop all "$image" >"$work/unmounted.txt"
echo "--- the host, and the container run without the mounts"
if check_verdicts unmounted "$work/host.txt" "$work/unmounted.txt"; then
  pass "without the mounts: no machine identifier, the container's own network addresses"
else
  fail "the verdicts without the mounts"
fi

# 3. Confinement refused by the runtime's profile: the same output.
python3 - /usr/share/containers/seccomp.json "$work" <<'EOF'
import json, sys
default, work = sys.argv[1], sys.argv[2]
variants = {
    "no-landlock": {"landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self"},
    "no-confinement": {"landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self",
                       "seccomp", "prctl"},
}
for name, refused in variants.items():
    profile = json.load(open(default))
    for rule in profile["syscalls"]:
        rule["names"] = [call for call in rule["names"] if call not in refused]
    json.dump(profile, open(f"{work}/{name}.json", "w"))
EOF
# shellcheck disable=SC2086
$run $recipe "$image" >"$work/confined.txt"
for profile in no-landlock no-confinement; do
  # shellcheck disable=SC2086
  $run $recipe --security-opt seccomp="$work/$profile.json" "$image" >"$work/$profile.txt"
  if cmp -s "$work/confined.txt" "$work/$profile.txt"; then
    pass "a profile that refuses the calls of $profile leaves the output unchanged"
  else
    fail "$profile changes the output"
    diff "$work/confined.txt" "$work/$profile.txt" >&2 || true
  fi
done

# 4. Two containers of one image with a baked machine identifier.
echo 5f4dcc3b5aa765d61d8327deb882cf99 >"$work/machine-id"
builder=$(buildah from -q "$image")
buildah copy -q --chmod 0444 "$builder" "$work/machine-id" /etc/machine-id >/dev/null
buildah commit -q --rm "$builder" "$baked" >/dev/null
for name in web-1 web-2; do
  # shellcheck disable=SC2086
  printf '%s %s\n' "$name" "$($run --read-only --cap-drop all "$baked")"
done >"$work/baked.txt"
echo "--- clones over two containers of one image with a baked /etc/machine-id"
rc=0
"$inspect" clones "$work/baked.txt" || rc=$?
"$inspect" clones --json "$work/baked.txt" >"$work/clones.json" || true
"$inspect" clones --shared-limit=1 "$work/baked.txt" | tee "$work/shared.txt" || true
if [ "$rc" -eq 1 ] && python3 - "$work/clones.json" <<'EOF'
import json, sys
group = json.loads(open(sys.argv[1]).readline())
names = sorted(member["name"] for member in group["members"])
shared = [signal["name"] for signal in group["shared"]]
sys.exit(0 if names == ["web-1", "web-2"] and "machine-id" in shared else 1)
EOF
then
  pass "clones groups the two containers by their baked machine identifier"
else
  fail "clones over the baked image"
fi
if grep -q '^shared identifier: one machine-id held by 2 names: web-1 (line 1), web-2 (line 2)$' \
  "$work/shared.txt"; then
  pass "with --shared-limit=1 the baked identifier is one identifier shared over many names"
else
  fail "clones --shared-limit=1 over the baked image"
fi

# 5. The DaemonSet's pod under podman kube play (4.3), which plays pods but not DaemonSets: the
# pod template becomes a Pod of the loaded image. What a single host lacks or treats otherwise is
# changed: the node's name (spec.nodeName, refused by kube play) becomes this host's name; kube
# play removes an init container, and its log, once it has run, unless the pod's annotation keeps
# it, and then restarts it under the pod's restart policy, so the policy becomes Never.
python3 - deploy/kubernetes/nodestamp.yaml "$image" "$(hostname)" >"$work/pod.yaml" <<'EOF'
import sys, yaml
daemon_set, image, host = yaml.safe_load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
template = daemon_set["spec"]["template"]
pod = {"apiVersion": "v1", "kind": "Pod",
       "metadata": {"name": daemon_set["metadata"]["name"], **template["metadata"],
                    "annotations": {"io.podman.annotations.init.container.type": "always"}},
       "spec": {**template["spec"], "restartPolicy": "Never"}}
for container in pod["spec"]["initContainers"] + pod["spec"]["containers"]:
    container["image"] = image
    for variable in container.get("env", []):
        if variable.get("valueFrom", {}).get("fieldRef", {}).get("fieldPath") == "spec.nodeName":
            del variable["valueFrom"]
            variable["value"] = host
yaml.safe_dump(pod, sys.stdout)
EOF
CONTAINERS_CONF=$work/containers.conf podman kube play "$work/pod.yaml" >/dev/null
state=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
  state=$(podman inspect --format '{{.State.Status}}' nodestamp-nodestamp nodestamp-wait |
    tr '\n' ' ') || true
  [ "$state" = "exited running " ] && break
  sleep 1
done
sleep 2
state=$(podman inspect --format '{{.State.Status}}' nodestamp-nodestamp nodestamp-wait |
  tr '\n' ' ') || true
podman logs nodestamp-nodestamp >"$work/pod-log.txt" || true
printf '%s %s\n' "$(hostname)" "$(cat "$work/pod-log.txt")" >"$work/inventory.txt"
echo "--- the pod's inventory line, matched with the host's fingerprint"
if [ "$state" = "exited running " ] && [ "$(wc -l <"$work/pod-log.txt")" -eq 1 ] &&
  "$inspect" match "$work/inventory.txt" "$work/host.txt"; then
  pass "the pod's init container printed this host's fingerprint once; its other container waits"
else
  fail "the pod under podman kube play: containers $state, $(wc -l <"$work/pod-log.txt") lines"
fi
shape=$(podman inspect --format \
  '{{.HostConfig.NetworkMode}} {{.HostConfig.ReadonlyRootfs}} {{.HostConfig.SecurityOpt}} {{.EffectiveCaps}} {{range .Mounts}}{{.Destination}}:{{.RW}} {{end}}{{.Config.User}}' \
  nodestamp-nodestamp nodestamp-wait) || true
echo "$shape"
want="host true [no-new-privileges] [] /etc/machine-id:false 0:0
host true [no-new-privileges] [] 65534:65534"
if [ "$shape" = "$want" ]; then
  pass "the pod's containers run as the manifest confines them"
else
  fail "the pod's confinement: want
$want"
fi
CONTAINERS_CONF=$work/containers.conf podman kube play --down "$work/pod.yaml" >/dev/null

echo "container-test: $(($(date +%s) - start)) s"
echo "container-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
