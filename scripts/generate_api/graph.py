"""Graph walks the model needs: reachability, cycles and an order of needs."""

import sys

from .errors import fail


def reachable_from(graph, node):
    seen, stack = set(), [node]
    while stack:
        n = stack.pop()
        if n not in seen:
            seen.add(n)
            stack += graph[n]
    return seen


def add_if_acyclic(graph, node, need):
    """Adds the edge node -> need unless need already needs node."""
    if node not in reachable_from(graph, need):
        graph[node].add(need)


def strongly_connected(graph):
    """Tarjan's algorithm: each node's component number."""
    index, low, component, stack, on_stack = {}, {}, {}, [], set()
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component[member] = node
                if member == node:
                    break

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in index:
            visit(node)
    return component


def topological(graph, rank, what):
    """The nodes of graph (node -> nodes it needs first), each after its needs, otherwise by rank."""
    done, order = set(), []
    while len(order) < len(graph):
        ready = [n for n in graph if n not in done and all(d in done for d in graph[n] if d != n)]
        if not ready:
            left = {n: sorted(d for d in graph[n] if d not in done) for n in graph if n not in done}
            fail(f"no order of {what} puts each after the ones it holds by value: {left}")
        first = min(ready, key=rank)
        done.add(first)
        order.append(first)
    return order
