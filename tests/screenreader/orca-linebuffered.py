# Runs Orca with its debug log written line by line, so that what it speaks
# can be read while it runs. Usage: python3 orca-linebuffered.py LOG [orca options]
import builtins
import runpy
import sys

log = sys.argv[1]
_open = builtins.open


def _open_line_buffered(file, mode='r', *args, **kwargs):
    if file == log and 'w' in mode:
        return _open(file, mode, buffering=1)
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_line_buffered
sys.argv = ['orca', '--debug-file=' + log] + sys.argv[2:]
runpy.run_path('/usr/bin/orca', run_name='__main__')
