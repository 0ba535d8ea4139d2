# Sourced by run.sh and test.sh. Under sudo everything runs as root: the build would belong to
# root, so that the next run as the user fails, and HOME is root's, so the bundle would land where
# the user's DAW never looks. The build is given back to the user at the end, and run.sh says
# where it installed.

under_sudo() {
    [[ $(id -u) -eq 0 && -n ${SUDO_UID:-} && ${SUDO_UID} != 0 ]]
}

if under_sudo && [[ $(stat -c %u .) == "$SUDO_UID" ]]; then
    trap 'chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" build 2>/dev/null || true' EXIT
fi
