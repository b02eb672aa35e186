#!/bin/sh
# Installs the Debian packages of tools/packages.txt that are missing, and
# only those: nothing at all when every one is there. Only those of this
# machine's architecture (arch:A,B); a library of another architecture
# (name:ARCH) turns that architecture on for dpkg first. With apt-get as
# root, through sudo otherwise; when neither works, one line naming the
# packages and exit 1.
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

arch=$(dpkg --print-architecture 2>/dev/null || echo unknown)
missing=""
foreign=""
while read -r name words; do
  case $name in '' | '#'*) continue ;; esac
  tag=""
  archs=""
  for word in $words; do
    case $word in
      arch:*) archs=${word#arch:} ;;
      *) tag=$word ;;
    esac
  done
  if [ -n "$tag" ]; then
    case $tags in *" $tag "*) ;; *) continue ;; esac
  fi
  if [ -n "$archs" ]; then
    case ",$archs," in *",$arch,"*) ;; *) continue ;; esac
  fi
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  case $status in
    *" installed") ;;
    *)
      missing="$missing $name"
      case $name in
        *:*)
          other=${name##*:}
          case " $(dpkg --print-foreign-architectures 2>/dev/null | tr '\n' ' ') $foreign " in
            *" $other "*) ;;
            *) foreign="$foreign $other" ;;
          esac
          ;;
      esac
      ;;
  esac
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
for other in $foreign; do
  echo "Adding the architecture $other to dpkg (for its libraries)" >&2
  $as_root dpkg --add-architecture "$other"
done
if ! { $as_root apt-get update -qq && $as_root apt-get install -y -qq --no-install-recommends $missing; } >/dev/null; then
  echo "Missing Debian packages: $missing (apt-get install failed; install them as root: apt-get install $missing)" >&2
  exit 1
fi
