#!/bin/sh
# Builds the OCI image of deploy/container/Containerfile with buildah from one release build and
# writes it as an OCI archive. Run by the CMake target nodestamp_image (scripts/image.sh), which
# passes every argument:
#
#   build-image.sh OUTPUT ARCH VERSION EPOCH REVISION SOURCE STRIP NODESTAMP INSPECT LICENSE SBOM
#
# ARCH is Debian's name (amd64, arm64). Every time in the image, the files' and the history's, is
# EPOCH's, and the archive is written again with its members in name order, owned by root, with
# EPOCH's time: two builds of one commit give one image digest and one archive, byte for byte.
# Nothing is left in the local image store.
set -eu
[ $# -eq 11 ] || { echo "usage: build-image.sh OUTPUT ARCH VERSION EPOCH REVISION SOURCE STRIP" \
                        "NODESTAMP INSPECT LICENSE SBOM" >&2; exit 2; }
output=$1 arch=$2 version=$3 epoch=$4 revision=$5 source=$6 strip=$7
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$epoch" ]; then
  epoch=$(date +%s)
  echo "build-image: no SOURCE_DATE_EPOCH and no git history: the image carries the time it is made" >&2
fi
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/context" "$work/layout"
"$strip" -o "$work/context/nodestamp" "$8"
"$strip" -o "$work/context/nodestamp-inspect" "$9"
cp "${10}" "$work/context/LICENSE"
cp "${11}" "$work/context/nodestamp.spdx.json"

buildah build --quiet --disable-compression=false --timestamp "$epoch" --platform "linux/$arch" \
  --build-arg VERSION="$version" --build-arg REVISION="$revision" \
  --build-arg SOURCE="$source" --build-arg CREATED="$created" \
  --file "$here/Containerfile" --tag "oci:$work/layout:nodestamp:$version" "$work/context" >/dev/null

mkdir -p "$(dirname "$output")"
(cd "$work/layout" &&
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode=a+rX,u+w,go-w \
    --format=gnu -cf "$work/image.tar" oci-layout index.json blobs)
mv "$work/image.tar" "$output"
