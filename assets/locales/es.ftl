# Zumbel: mensajes en español.
# Todo lo lee un lector de pantalla: frases breves y claras, sin símbolos
# que la voz pronuncie.

locale-name = Español
window-title = Zumbel

## Arranque y menú principal

boot-title = Zumbel. Cargando.
boot-skip = Pulsa Intro para saltar la presentación.
menu-title = Menú principal
menu-hint = Flechas arriba y abajo para elegir, Intro para entrar, Escape para salir.
menu-start = Jugar
menu-shop = Tienda
menu-collection = Colección de sonidos
menu-items = Mis objetos
menu-scores = Puntuaciones
menu-learn = Aprender los sonidos
menu-help = Cómo se juega
menu-settings = Opciones
menu-exit = Salir
goodbye = ¡Adiós, hasta pronto!

## Ayuda, línea a línea

help-title = Cómo se juega
help-1 = Zumbel es piedra, papel o tijera contra el reloj, y se juega de oído. Las manos tienen nombres japoneses: guu es piedra, choki es tijera y paa es papel.
help-2 = En cada jugada la música empieza con el grito janken pon. Justo después se oye la mano de la máquina.
help-3 = Responde con la mano que le gana. La flecha izquierda saca guu, piedra. La flecha abajo saca choki, tijera. La flecha derecha saca paa, papel.
help-4 = La piedra gana a la tijera, la tijera gana al papel y el papel gana a la piedra. Así que si oyes choki, pulsa izquierda; si oyes paa, pulsa abajo; si oyes guu, pulsa derecha.
help-5 = Cuidado con el tiempo: no respondas en el primer cuarto de segundo de la mano, y responde como muy tarde un cuarto de segundo después de que termine.
help-6 = Si respondes demasiado pronto, demasiado tarde, con la misma mano o con la que pierde, se acaba la partida.
help-7 = Cinco jugadas ganadas superan un nivel, y cada nivel va más rápido que el anterior.
help-8 = Cada jugada ganada suma a tu puntuación. Cada nivel superado te da un punto para gastar en la tienda.
help-9 = Cada tres niveles superados suena un sonido extra que se guarda en tu colección de sonidos, y puedes escucharlos desde el menú principal.
help-10 = En la tienda se compran objetos. Al empezar un nivel, mientras suena la entrada, pulsa de 1 a 5 para usar uno: 1 freno, 2 escudo, 3 más puntos, 4 megapuntos, 5 gran freno.
help-11 = La tienda también vende la fase del ovni: mueve el ovni con las flechas izquierda y derecha, suéltalo con Espacio y gana hasta dos sonidos extra.
help-12 = Si compras tres objetos antes de cerrar el juego, en una visita a la tienda o en varias, al salir de la tienda te regalan un sonido extra; cada vez que abres el juego la cuenta empieza de cero.
help-13 = Después de una partida, elige Puntuaciones en el menú principal para apuntar tu puntuación en la tabla de récords.
help-14 = Teclas: flechas para moverte, Intro para elegir, Escape para volver. En los menús, Inicio y Fin van a la primera y a la última opción, los números saltan a una opción y una letra salta a la siguiente opción que empieza por ella.
help-15 = En Opciones puedes cambiar los volúmenes, el idioma y si también se dice en voz alta la mano de la máquina.

## La partida

game-start = ¡Prepárate!
game-start-random = Partida de velocidad aleatoria. ¡Prepárate!
level-start = Nivel { $level }. Puntuación { $score }.
level-clear = ¡Nivel { $level } superado! Puntuación { $score }. { $points ->
    [0] Aún no tienes puntos.
    [one] Tienes { $points } punto.
   *[other] Tienes { $points } puntos.
}
throw-guu = Piedra
throw-choki = Tijera
throw-paa = Papel
lost-early = ¡Demasiado pronto!
lost-late = ¡Demasiado tarde!
lost-wrong = ¡Mano equivocada!
game-over = Fin de la partida. Nivel { $level }, puntuación { $score }.
bonus-new = ¡Sonido extra nuevo! { $total ->
    [one] Tu colección tiene { $total } sonido.
   *[other] Tu colección tiene { $total } sonidos.
}
bonus-known = Sonido extra. Este ya lo tenías.
item-saved = ¡El escudo te ha salvado!
item-used = Usas { $item }. { $left ->
    [0] No te queda ninguno.
    [one] Te queda { $left }.
   *[other] Te quedan { $left }.
}

## Objetos

item-speed-down = Freno
item-speed-down-about = Hace el resto de la partida un poco más lenta. Se usa con la tecla 1 al empezar un nivel.
item-gcp = Escudo
item-gcp-about = Durante un nivel, una jugada perdida cuenta como ganada. Se usa con la tecla 2 al empezar un nivel.
item-pointer = Más puntos
item-pointer-about = Durante un nivel, cada jugada ganada suma uno más. Se usa con la tecla 3 al empezar un nivel.
item-mega-pointer = Megapuntos
item-mega-pointer-about = Las jugadas ganadas valen el triple en este nivel y en los dos siguientes. Se usa con la tecla 4 al empezar un nivel.
item-bonus = Sonido extra
item-bonus-about = Un sonido nuevo para tu colección.
item-mega-speed = Gran freno
item-mega-speed-about = Reduce la velocidad a la mitad durante el resto de la partida. Se usa con la tecla 5 al empezar un nivel.
item-ufo = Fase del ovni
item-ufo-about = Un juego extra: mueve un ovni, suéltalo y gana hasta dos sonidos extra. Se paga cuando se sabe el resultado.
item-secret = Secreto
item-secret-about = Abre una forma oculta de jugar.
item-sounds = Sonidos extra
items-title = Mis objetos
items-points = Puntos: { $count }
items-line = { $name }: { $count ->
    [0] ninguno
   *[other] { $count }
}

## Tienda

shop-enter = ¡Bienvenido a la tienda!
shop-no-points = No tienes puntos. Supera algunos niveles y vuelve.
shop-points = Tienes { $points ->
    [one] { $points } punto.
   *[other] { $points } puntos.
}
shop-hint = Cuando termine de leer tus puntos, pulsa una flecha, Espacio o Intro para ver lo que hay a la venta.
shop-title = A la venta
shop-item = { $name }, { $price ->
    [one] { $price } punto.
   *[other] { $price } puntos.
} { $about }
shop-confirm = { $name } por { $price ->
    [one] { $price } punto.
   *[other] { $price } puntos.
} ¿Lo compras? Flecha izquierda para sí, flecha derecha para no, y luego Intro.
shop-yes = Sí
shop-no = No
shop-too-dear = Te faltan puntos. Tienes { $points ->
    [0] cero.
    [one] { $points } punto.
   *[other] { $points } puntos.
}
shop-all-owned = Ya tienes todos los sonidos extra.
shop-owned = Ya tienes el secreto.
shop-bought = Has comprado { $name }. { $points ->
    [0] No te quedan puntos.
    [one] Te queda { $points } punto.
   *[other] Te quedan { $points } puntos.
}
shop-secret-how = El secreto: en el menú principal, escribe K, W, Z, J para jugar a la velocidad aleatoria.
shop-thanks = ¡Gracias por tus compras! Te regalamos un sonido extra.
shop-leave = ¡Adiós, vuelve pronto!

## Fase del ovni

ufo-welcome = ¡Bienvenido a la fase del ovni!
ufo-choose = Pulsa Espacio para oír cómo funciona, o Intro para empezar.
ufo-explain = Mueve el ovni con las flechas izquierda y derecha y suéltalo con Espacio. Puedes ganar hasta dos sonidos extra.
ufo-begin = ¡Ahí viene!
ufo-go = ¡A volar! Izquierda y derecha para moverlo, Espacio para soltarlo.
ufo-two = ¡Premio gordo! ¡Dos sonidos extra!
ufo-one = ¡Has ganado un sonido extra!
ufo-none = Esta vez no hay premio.

## Aprender

learn-title = Aprender los sonidos
learn-janken = El grito
learn-janken-how = Janken pon, el grito con el que empieza cada jugada. La mano de la máquina llega justo después.
learn-guu-how = Guu, piedra. Se saca con la flecha izquierda. Gana a choki, así que si oyes guu, responde con paa, la flecha derecha.
learn-choki-how = Choki, tijera. Se saca con la flecha abajo. Gana a paa, así que si oyes choki, responde con guu, la flecha izquierda.
learn-paa-how = Paa, papel. Se saca con la flecha derecha. Gana a guu, así que si oyes paa, responde con choki, la flecha abajo.

## Colección de sonidos

collection-title = Colección de sonidos
collection-hint = Flechas arriba y abajo para el sonido anterior o el siguiente, izquierda y derecha para saltar de 20 en 20, Intro para oírlo otra vez, Escape para volver.
collection-item = Sonido { $index } de { $total }
collection-empty = Tu colección está vacía. Cada tres niveles superados ganas un sonido extra.

## Puntuaciones

scores-title = Fin de la partida. Escribe tu nombre para la tabla de récords.
scores-line = Tu puntuación: { $score }

## Opciones

settings-announce-throws = Decir la mano de la máquina
