// the game lives here
