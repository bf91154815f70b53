# Zumbel: English messages.
# Every text is spoken by a screen reader: keep them short, plain and
# free of symbols that a voice would read out.

locale-name = English
window-title = Zumbel

## Boot and main menu

boot-title = Zumbel. Loading.
boot-skip = Press Enter to skip the introduction.
menu-title = Main menu
menu-hint = Up and down arrows to choose, Enter to open, Escape to quit.
menu-start = Play
menu-shop = Shop
menu-collection = Sound collection
menu-items = My items
menu-scores = Scores
menu-learn = Learn the sounds
menu-help = How to play
menu-settings = Settings
menu-exit = Exit
goodbye = Goodbye, see you soon!

## Help, read line by line

help-title = How to play
help-1 = Zumbel is rock, paper, scissors against the clock, played by ear. The hands have Japanese names: guu is rock, choki is scissors, paa is paper.
help-2 = In every throw the music starts with the call, janken pon. Right after the call you hear the computer's hand.
help-3 = Answer with the hand that beats it. Left arrow throws guu, rock. Down arrow throws choki, scissors. Right arrow throws paa, paper.
help-4 = Rock beats scissors, scissors beat paper, paper beats rock. So when you hear choki, press Left. When you hear paa, press Down. When you hear guu, press Right.
help-5 = Mind the timing: do not answer in the first quarter of a second of the hand, and answer at the latest a quarter of a second after it ends.
help-6 = Answering too early, too late, with the same hand or with the losing hand ends the game.
help-7 = Five won throws clear a level, and every level is faster than the one before.
help-8 = Every won throw adds to your score. Every cleared level gives you one point to spend in the shop.
help-9 = Every third cleared level plays a bonus sound and adds it to your sound collection, which you can listen to from the main menu.
help-10 = The shop sells items. At the start of a level, while the opening tune plays, press 1 to 5 to use one: 1 slow down, 2 shield, 3 point booster, 4 mega booster, 5 big slow down.
help-11 = The shop also sells the UFO stage: steer a UFO with the Left and Right arrows, drop it with Space, and win up to two bonus sounds.
help-12 = Buy three items before you close the game, in one visit to the shop or several, and you get a free bonus sound when you leave the shop; every new start of the game counts from zero again.
help-13 = After a game, choose Scores in the main menu to put your score in the high score table.
help-14 = Keys: arrows to move, Enter to choose, Escape to go back. In menus, Home and End jump to the first and last entry, the digit keys jump to an entry, and a letter jumps to the next entry that starts with it.
help-15 = In Settings you can change the volumes, the language, and whether the computer's hand is also spoken.

## A game

game-start = Get ready!
game-start-random = Random speed game. Get ready!
level-start = Level { $level }. Score { $score }.
level-clear = Level { $level } cleared! Score { $score }. { $points ->
    [0] No points yet.
    [one] You have { $points } point.
   *[other] You have { $points } points.
}
throw-guu = Rock
throw-choki = Scissors
throw-paa = Paper
lost-early = Too early!
lost-late = Too late!
lost-wrong = Wrong hand!
game-over = Game over. Level { $level }, score { $score }.
bonus-new = New bonus sound! { $total ->
    [one] Your collection has { $total } sound.
   *[other] Your collection has { $total } sounds.
}
bonus-known = Bonus sound. You already have this one.
item-saved = The shield saved you!
item-used = { $item } used. { $left ->
    [0] None left.
    [one] { $left } left.
   *[other] { $left } left.
}

## Items

item-speed-down = Slow down
item-speed-down-about = Makes the rest of the game a little slower. Use it with key 1 at the start of a level.
item-gcp = Shield
item-gcp-about = For one level, a lost throw counts as won. Use it with key 2 at the start of a level.
item-pointer = Point booster
item-pointer-about = For one level, every won throw scores one more. Use it with key 3 at the start of a level.
item-mega-pointer = Mega booster
item-mega-pointer-about = Won throws score three times as much in this level and the next two. Use it with key 4 at the start of a level.
item-bonus = Bonus sound
item-bonus-about = A new sound for your collection.
item-mega-speed = Big slow down
item-mega-speed-about = Halves the speed for the rest of the game. Use it with key 5 at the start of a level.
item-ufo = UFO stage
item-ufo-about = A bonus game: steer a UFO, drop it, and win up to two bonus sounds. You pay when the result is known.
item-secret = Secret
item-secret-about = Opens a hidden way to play.
item-sounds = Bonus sounds
items-title = My items
items-points = Points: { $count }
items-line = { $name }: { $count ->
    [0] none
   *[other] { $count }
}

## Shop

shop-enter = Welcome to the shop!
shop-no-points = You have no points. Clear some levels and come back.
shop-points = You have { $points ->
    [one] { $points } point.
   *[other] { $points } points.
}
shop-hint = When your points have been read, press an arrow key, Space or Enter to see what is for sale.
shop-title = For sale
shop-item = { $name }, { $price ->
    [one] { $price } point.
   *[other] { $price } points.
} { $about }
shop-confirm = { $name } for { $price ->
    [one] { $price } point.
   *[other] { $price } points.
} Buy it? Left arrow for yes, Right arrow for no, then Enter.
shop-yes = Yes
shop-no = No
shop-too-dear = Not enough points. You have { $points ->
    [0] none.
    [one] { $points } point.
   *[other] { $points } points.
}
shop-all-owned = You already have every bonus sound.
shop-owned = You already own the secret.
shop-bought = You bought { $name }. { $points ->
    [0] No points left.
    [one] { $points } point left.
   *[other] { $points } points left.
}
shop-secret-how = The secret: in the main menu, type K, W, Z, J to play the random speed game.
shop-thanks = Thank you for shopping! Here is a free bonus sound.
shop-leave = Goodbye, come again!

## UFO stage

ufo-welcome = Welcome to the UFO stage!
ufo-choose = Press Space to hear how it works, or Enter to start.
ufo-explain = Steer the UFO with the Left and Right arrows, then drop it with Space. You may win up to two bonus sounds.
ufo-begin = Here it comes!
ufo-go = Fly! Left and Right to steer, Space to drop.
ufo-two = Jackpot! Two bonus sounds!
ufo-one = You won a bonus sound!
ufo-none = Nothing this time.

## Learn mode

learn-title = Learn the sounds
learn-janken = The call
learn-janken-how = Janken pon, the call that starts every throw. The computer's hand comes right after it.
learn-guu-how = Guu, rock. Left arrow throws it. It beats choki, so when you hear guu, answer with paa, the Right arrow.
learn-choki-how = Choki, scissors. Down arrow throws it. It beats paa, so when you hear choki, answer with guu, the Left arrow.
learn-paa-how = Paa, paper. Right arrow throws it. It beats guu, so when you hear paa, answer with choki, the Down arrow.

## Sound collection

collection-title = Sound collection
collection-hint = Up and down arrows for the previous or next sound, Left and Right to jump by 20, Enter to play it again, Escape to go back.
collection-item = Sound { $index } of { $total }
collection-empty = Your collection is empty. Every third cleared level wins a bonus sound.

## Scores

scores-title = Game over. Enter your name for the high score table.
scores-line = Your score: { $score }

## Settings

settings-announce-throws = Speak the computer's hand
