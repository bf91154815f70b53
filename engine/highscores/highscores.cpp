// high scores live here
