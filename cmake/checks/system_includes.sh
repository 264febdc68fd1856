#!/bin/sh
# Lists every POSIX or Win32 header included by client code outside the
# platform layer (tests, benchmarks and fuzz targets are not shipped, and
# may use the system directly). Fails when there is one.
# usage: system_includes.sh SOURCE_DIR FOLDER...
set -eu
source_dir=$1
shift
headers='bcrypt\.h|sodium\.h|sys/[a-z_]+\.h|unistd\.h|termios\.h|pwd\.h|grp\.h|poll\.h|fcntl\.h|netdb\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h|dlfcn\.h|spawn\.h|signal\.h|csignal|pthread\.h|windows\.h|winsock2?\.h|ws2tcpip\.h|io\.h|sddl\.h|process\.h|shlobj\.h'
cd "$source_dir"
found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)>" "$@" \
          --include='*.cpp' --include='*.h' |
        grep -vE '^[^:]*/(tests|bench|fuzz|testing)/' || true)
if [ -n "$found" ]; then
  echo "system headers outside platform/:"
  echo "$found"
  exit 1
fi
echo "no system header outside platform/ in: $*"
