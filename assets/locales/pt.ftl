# Zumbel: mensagens em português.
# Tudo é lido por um leitor de tela: frases curtas e claras, sem símbolos
# que a voz leia em voz alta.
# Em português, 0 e 1 caem na mesma categoria de plural; por isso o 0 tem
# a sua própria variante onde um número é dito.

locale-name = Português
window-title = Zumbel

## Início e menu principal

boot-title = Zumbel. Carregando.
boot-skip = Aperte Enter para pular a apresentação.
menu-title = Menu principal
menu-hint = Setas para cima e para baixo para escolher, Enter para abrir, Esc para sair.
menu-start = Jogar
menu-shop = Loja
menu-collection = Coleção de sons
menu-items = Meus itens
menu-scores = Pontuações
menu-learn = Aprender os sons
menu-help = Como jogar
menu-settings = Configurações
menu-exit = Sair
goodbye = Tchau, até logo!

## Ajuda, lida linha por linha

help-title = Como jogar
help-1 = Zumbel é pedra, papel e tesoura contra o relógio, jogado de ouvido. As mãos têm nomes japoneses: guu é pedra, choki é tesoura e paa é papel.
help-2 = Em cada jogada a música começa com o grito janken pon. Logo depois do grito você ouve a mão da máquina.
help-3 = Responda com a mão que ganha dela. A seta para a esquerda joga guu, pedra. A seta para baixo joga choki, tesoura. A seta para a direita joga paa, papel.
help-4 = Pedra ganha de tesoura, tesoura ganha de papel e papel ganha de pedra. Então, se ouvir choki, aperte esquerda; se ouvir paa, aperte baixo; se ouvir guu, aperte direita.
help-5 = Atenção ao tempo: não responda no primeiro quarto de segundo da mão, e responda no máximo um quarto de segundo depois que ela terminar.
help-6 = Responder cedo demais, tarde demais, com a mesma mão ou com a mão que perde termina o jogo.
help-7 = Cinco jogadas ganhas passam de nível, e cada nível é mais rápido que o anterior.
help-8 = Cada jogada ganha soma na sua pontuação. Cada nível vencido dá um ponto para gastar na loja.
help-9 = A cada três níveis vencidos toca um som bônus, que entra na sua coleção de sons. Você pode ouvi-los pelo menu principal.
help-10 = A loja vende itens. No começo de um nível, enquanto toca a abertura, aperte de 1 a 5 para usar um: 1 freio, 2 escudo, 3 mais pontos, 4 megapontos, 5 superfreio.
help-11 = A loja também vende a fase do óvni: mova o óvni com as setas para a esquerda e para a direita, solte com Espaço e ganhe até dois sons bônus.
help-12 = Comprando três itens antes de fechar o jogo, numa visita à loja ou em várias, você ganha um som bônus de presente ao sair da loja; cada vez que o jogo é aberto a contagem recomeça do zero.
help-13 = Depois de um jogo, escolha Pontuações no menu principal para colocar sua pontuação na tabela de recordes.
help-14 = Teclas: setas para mover, Enter para escolher, Esc para voltar. Nos menus, Home e End vão para a primeira e a última opção, os números pulam para uma opção e uma letra pula para a próxima opção que começa com ela.
help-15 = Em Configurações você muda os volumes, o idioma e se a mão da máquina também é falada.

## O jogo

game-start = Prepare-se!
game-start-random = Jogo de velocidade aleatória. Prepare-se!
level-start = Nível { $level }. Pontuação { $score }.
level-clear = Nível { $level } concluído! Pontuação { $score }. { $points ->
    [0] Você ainda não tem pontos.
    [one] Você tem { $points } ponto.
   *[other] Você tem { $points } pontos.
}
throw-guu = Pedra
throw-choki = Tesoura
throw-paa = Papel
lost-early = Cedo demais!
lost-late = Tarde demais!
lost-wrong = Mão errada!
game-over = Fim de jogo. Nível { $level }, pontuação { $score }.
bonus-new = Som bônus novo! { $total ->
    [0] Sua coleção ainda está vazia.
    [one] Sua coleção tem { $total } som.
   *[other] Sua coleção tem { $total } sons.
}
bonus-known = Som bônus. Você já tinha este.
item-saved = O escudo salvou você!
item-used = Você usou { $item }. { $left ->
    [0] Não sobrou nenhum.
    [one] Sobrou { $left }.
   *[other] Sobraram { $left }.
}

## Itens

item-speed-down = Freio
item-speed-down-about = Deixa o resto do jogo um pouco mais lento. Use com a tecla 1 no começo de um nível.
item-gcp = Escudo
item-gcp-about = Durante um nível, uma jogada perdida conta como ganha. Use com a tecla 2 no começo de um nível.
item-pointer = Mais pontos
item-pointer-about = Durante um nível, cada jogada ganha vale um ponto a mais. Use com a tecla 3 no começo de um nível.
item-mega-pointer = Megapontos
item-mega-pointer-about = As jogadas ganhas valem o triplo neste nível e nos dois seguintes. Use com a tecla 4 no começo de um nível.
item-bonus = Som bônus
item-bonus-about = Um som novo para a sua coleção.
item-mega-speed = Superfreio
item-mega-speed-about = Reduz a velocidade pela metade no resto do jogo. Use com a tecla 5 no começo de um nível.
item-ufo = Fase do óvni
item-ufo-about = Um jogo bônus: mova um óvni, solte e ganhe até dois sons bônus. Você paga quando sai o resultado.
item-secret = Segredo
item-secret-about = Abre um jeito escondido de jogar.
item-sounds = Sons bônus
items-title = Meus itens
items-points = Pontos: { $count }
items-line = { $name }: { $count ->
    [0] nenhum
   *[other] { $count }
}

## Loja

shop-enter = Bem-vindo à loja!
shop-no-points = Você não tem pontos. Vença alguns níveis e volte.
shop-points = Você tem { $points ->
    [0] { $points } pontos.
    [one] { $points } ponto.
   *[other] { $points } pontos.
}
shop-hint = Depois que seus pontos forem lidos, aperte uma seta, Espaço ou Enter para ver o que está à venda.
shop-title = À venda
shop-item = { $name }, { $price ->
    [0] { $price } pontos.
    [one] { $price } ponto.
   *[other] { $price } pontos.
} { $about }
shop-confirm = { $name } por { $price ->
    [0] { $price } pontos.
    [one] { $price } ponto.
   *[other] { $price } pontos.
} Quer comprar? Seta para a esquerda para sim, seta para a direita para não, depois Enter.
shop-yes = Sim
shop-no = Não
shop-too-dear = Pontos insuficientes. Você tem { $points ->
    [0] zero.
    [one] { $points } ponto.
   *[other] { $points } pontos.
}
shop-all-owned = Você já tem todos os sons bônus.
shop-owned = Você já tem o segredo.
shop-bought = Você comprou { $name }. { $points ->
    [0] Não sobrou nenhum ponto.
    [one] Sobrou { $points } ponto.
   *[other] Sobraram { $points } pontos.
}
shop-secret-how = O segredo: no menu principal, digite K, W, Z, J para jogar na velocidade aleatória.
shop-thanks = Obrigado pelas compras! Aqui está um som bônus de presente.
shop-leave = Tchau, volte sempre!

## Fase do óvni

ufo-welcome = Bem-vindo à fase do óvni!
ufo-choose = Aperte Espaço para ouvir como funciona, ou Enter para começar.
ufo-explain = Mova o óvni com as setas para a esquerda e para a direita e solte com Espaço. Você pode ganhar até dois sons bônus.
ufo-begin = Lá vem ele!
ufo-go = Voe! Esquerda e direita para mover, Espaço para soltar.
ufo-two = Prêmio máximo! Dois sons bônus!
ufo-one = Você ganhou um som bônus!
ufo-none = Desta vez não foi.

## Aprender

learn-title = Aprender os sons
learn-janken = O grito
learn-janken-how = Janken pon, o grito que abre cada jogada. A mão da máquina vem logo depois.
learn-guu-how = Guu, pedra. Sai com a seta para a esquerda. Ganha de choki, então, se ouvir guu, responda com paa, a seta para a direita.
learn-choki-how = Choki, tesoura. Sai com a seta para baixo. Ganha de paa, então, se ouvir choki, responda com guu, a seta para a esquerda.
learn-paa-how = Paa, papel. Sai com a seta para a direita. Ganha de guu, então, se ouvir paa, responda com choki, a seta para baixo.

## Coleção de sons

collection-title = Coleção de sons
collection-hint = Setas para cima e para baixo para o som anterior ou o próximo, esquerda e direita para pular de 20 em 20, Enter para ouvir de novo, Esc para voltar.
collection-item = Som { $index } de { $total }
collection-empty = Sua coleção está vazia. A cada três níveis vencidos você ganha um som bônus.

## Pontuações

scores-title = Fim de jogo. Digite seu nome para a tabela de recordes.
scores-line = Sua pontuação: { $score }

## Configurações

settings-announce-throws = Falar a mão da máquina
