#!/bin/sh
# Installs the Debian packages of tools/packages.txt that are missing, and
# only those: nothing at all when every one is there. With apt-get as root,
# through sudo otherwise; when neither works, one line naming the packages
# and exit 1.
#
#   tools/deps.sh demo|test|ci     what is about to run (ci: everything)
set -eu
cd "$(dirname "$0")/.."
want=${1:-test}
case $want in
  demo) tags=" " ;;
  test) tags=" test " ;;
  ci) tags=" test ci " ;;
  *) echo "usage: tools/deps.sh demo|test|ci" >&2; exit 2 ;;
esac

missing=""
while read -r name tag rest; do
  case $name in '' | '#'*) continue ;; esac
  if [ -n "$tag" ]; then
    case $tags in *" $tag "*) ;; *) continue ;; esac
  fi
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  case $status in *" installed") ;; *) missing="$missing $name" ;; esac
done < tools/packages.txt
missing=${missing# }
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "Missing Debian packages: $missing (install them as root: apt-get install $missing)" >&2
  exit 1
fi
echo "Installing Debian packages: $missing" >&2
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086 # the package names are words
if ! { $as_root apt-get update -qq && $as_root apt-get install -y -qq --no-install-recommends $missing; } >/dev/null; then
  echo "Missing Debian packages: $missing (apt-get install failed; install them as root: apt-get install $missing)" >&2
  exit 1
fi
