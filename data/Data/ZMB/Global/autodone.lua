-- The demo's global shutdown script: the last script that runs.
UI.ending = nil
