// start-up and main loop live here
