-- The demo's global shutdown script: the last script that runs.
UI.ending = nil
-- Keeps how far the player has got through the tips for the next start.
if tips then tips.DoneTips() end
