-- Runs when a demo realm ends, inside the table "game".
missionEnded = (missionEnded or 0) + 1
