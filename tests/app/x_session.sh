# Shared by the tests that play the real program on a bare X server (sourced, not run).
# Sets `work` (a scratch folder, removed on exit), starts Xvfb and exports DISPLAY, a settings
# folder of the test's own and the xcb platform. `app`, once set to the program's process, is
# ended on exit too. Exits 77 (skipped) when Xvfb or xdotool is missing.

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool not found: skipped" >&2; exit 77; }
done

work=$(mktemp -d)
xvfb=
app=
x_session_cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap x_session_cleanup EXIT

Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb

# Presses Esc until the dialog `app` has closed (Esc is refused while a run lives), then
# checks that it ended well; its output is in $work/app.log.
close_with_escape() {
  for _ in $(seq 240); do
    kill -0 "$app" 2>/dev/null || break
    xdotool key Escape 2>/dev/null || true
    sleep 0.25
  done
  if kill -0 "$app" 2>/dev/null; then
    echo "the dialog did not close on Esc" >&2
    exit 1
  fi
  status=0
  wait "$app" || status=$?
  app=
  if [ "$status" -ne 0 ]; then
    cat "$work/app.log" >&2
    echo "karvelo ended with status $status" >&2
    exit 1
  fi
}
